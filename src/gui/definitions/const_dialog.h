#pragma once

#include <QDialog>
#include <QListWidget>

#include "core/editing/editor_kinds.h"
#include "core/program/program.h"

class QGroupBox;

namespace vantrel {

// Opens the editor of a kind for one function, modally.
using EditorOpener = void (*)(const EditorKindInfo& kind, const UnitContext& context, int function,
                              QWidget* parent);

// The list of constants: reports the entry chosen, by a click (on release,
// also on the entry already selected, and where a press on one entry was
// dragged to another), by moving the selection with the keys, and by Enter
// or Space on the selected entry.
class ConstantList : public QListWidget {
  Q_OBJECT
 public:
  explicit ConstantList(QWidget* parent);

 signals:
  void chosen(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void choose_selected();

  bool mouse_down_ = false;
};

// Constants > Modify: lists the definitions' functions in file order.
// Choosing an entry, with the mouse or by moving the selection with the
// keys, opens the editor its type names over this window.
class ConstDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists context.defs; `opener` stands in for the editors in tests.
  explicit ConstDialog(const UnitContext& context, QWidget* parent = nullptr,
                       EditorOpener opener = nullptr);

 private:
  void choose(int row);

  UnitContext context_;
  EditorOpener opener_;
  QGroupBox* Frame1;
  QListWidget* List1;
};

}  // namespace vantrel
