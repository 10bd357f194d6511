#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/definitions/const_file.h"
#include "core/record/operations.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace vantrel {

// What a review loads into: the unit, the definitions of its application,
// the area a backup takes, the address limit, and the log window (asked for
// only when a load begins).
struct ReviewTarget {
  Connection& conn;
  Definitions& defs;
  ConstantsArea area;
  int address_limit = 0;
  std::function<LogSink&()> log;
};

// Constants ▸ Compare with File: a constants file reviewed against the unit.
// One row a constant that differs, with the unit's and the file's values as
// the editors show them, checked; after them the bytes no constant holds,
// shown but never loaded. Load Checked writes the bytes of the checked
// constants only (through the ordinary constants load, so the net backs up
// and records it), reads them back, and says in each row what became of it:
// loaded, not kept by the unit, or not applied.
class CompareWindow : public QDialog {
  Q_OBJECT
 public:
  // Columns of the table.
  enum Column { kConstant, kUnit, kFile, kBytes, kResult, kColumns };

  // `file_name` and `text` (the file as read) are Windows-1252 text;
  // `result` is the comparison of `text` with the unit, its note (if any)
  // shown above the list.
  CompareWindow(QWidget* parent, const ReviewTarget& target, const std::string& file_name,
                std::string text, const ConstantsComparisonResult& result);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void add_rows();
  void set_all_checked(bool checked);
  void checks_changed();
  void load_checked();
  void show_outcome(const ConstantsLoadResult& result, const std::vector<bool>& checked);
  int width_for_columns() const;

  ReviewTarget target_;
  std::string file_name_;
  std::string text_;
  DifferencesByConstant differences_;
  bool loaded_ = false;
  bool placed_ = false;  // widened and placed at its first showing
  QTableWidget* table_;
  QLabel* report_;
  QPushButton* check_all_button_;
  QPushButton* check_none_button_;
  QPushButton* load_button_;
};

// Reads the constants file at `path`, compares it with the unit (reading
// only) and shows the review, modal. A file that cannot be read or is
// malformed gives its message (the line at fault) and the unit is not asked.
void compare_with_file(QWidget* parent, const std::filesystem::path& path,
                       const ReviewTarget& target);

}  // namespace vantrel
