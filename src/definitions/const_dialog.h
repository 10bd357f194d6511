#pragma once

#include <QDialog>
#include <string>

class QGroupBox;
class QListWidget;

namespace vantrel {

// Opens the editor for a type keyword, modally; false when it has none.
using EditorOpener = bool (*)(const std::string& type, QWidget* parent);

// Constants > Modify: lists the definitions' functions in file order.
// Choosing an entry, with the mouse or by moving the selection with the
// keys, opens the editor its type names over this window.
class const_dialog : public QDialog {
  Q_OBJECT
 public:
  // `opener` stands in for the editors in tests.
  explicit const_dialog(QWidget* parent = nullptr, EditorOpener opener = nullptr);

  QGroupBox* Frame1;
  QListWidget* List1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose(int row);

  EditorOpener opener_;
  bool mouse_down_ = false;
};

}  // namespace vantrel
