#pragma once

#include <QDialog>
#include <QTableView>
#include <string>

#include "core/editing/constant_table.h"
#include "core/program/program.h"
#include "gui/definitions/const_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;

namespace vantrel {

class ConstantsModel;
class ConstantsFilter;

// The table's view: Enter on a row (not while a value is edited in place)
// and a double click report the row; F2 or a click on the selected value
// edits it in place.
class ConstantsView : public QTableView {
  Q_OBJECT
 public:
  explicit ConstantsView(QWidget* parent);

 signals:
  void opened(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Constants > All Constants: every function of the definitions in one table
// with the unit's value, its default, limits and state. Values are changed
// in place (or set back to their defaults) and written together; Enter or a
// double click opens a constant's own editor.
class AllConstantsWindow : public QDialog {
  Q_OBJECT
 public:
  // The table of context.defs with context.conn's unit; the pictures are in
  // context.prog's folder. `opener` stands in for the editors in tests.
  explicit AllConstantsWindow(const UnitContext& context, QWidget* parent = nullptr,
                              EditorOpener opener = nullptr);
  ~AllConstantsWindow() override;

  // Reads the definitions' blocks and the bytes they use, with a progress
  // bar when that takes more than a moment.
  void load();

 private:
  void write_clicked();
  void revert_clicked();
  void reset_clicked();
  void open_constant_editor(const QModelIndex& index);
  void update_buttons();
  void show_status(const QString& text, bool fault);

  QLineEdit* filter_box_;
  QCheckBox* changed_box_;
  ConstantsView* table_view_;
  QPushButton* reset_button_;
  QPushButton* write_button_;
  QPushButton* revert_button_;
  QLabel* status_label_;
  UnitContext context_;
  EditorOpener opener_;
  ConstantTable table_;
  ConstantsModel* model_;
  ConstantsFilter* proxy_;
};

// Opens the window over `parent`, modally.
void show_all_constants(QWidget* parent, const UnitContext& context);

}  // namespace vantrel
