#pragma once

#include <QWidget>

#include "common/progress_log.h"

class QPlainTextEdit;
class QProgressBar;

namespace vantrel {

// The log window of the long operations. One instance serves the program:
// created on first use, discarded when the user closes it.
class FrmLoadPgm : public QWidget, public LogSink {
  Q_OBJECT
 public:
  explicit FrmLoadPgm(QWidget* parent = nullptr);

  void start(const std::string& caption) override;
  void update(std::string_view appended) override;
  void progress(std::size_t done, std::size_t total) override;

  QPlainTextEdit* Text1;
  QProgressBar* progress_bar;

 private:
  bool replace_on_update_ = false;
};

// The one log window, created when first asked for.
FrmLoadPgm& frm_load_pgm();

}  // namespace vantrel
