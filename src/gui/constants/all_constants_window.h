#pragma once

#include <QDialog>
#include <QTableView>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/editing/constant_table.h"
#include "core/program/program.h"
#include "core/transfer/constants_image.h"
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
// double click opens a constant's own editor. Over a constants file instead
// of the unit (vantrel --constants-file), the values are the file's, saved
// with Save and Save As, and Enter edits in place.
class AllConstantsWindow : public QDialog {
  Q_OBJECT
 public:
  // The table of context.defs with context.conn's unit; the pictures are in
  // context.prog's folder. `opener` stands in for the editors in tests.
  explicit AllConstantsWindow(const UnitContext& context, QWidget* parent = nullptr,
                              EditorOpener opener = nullptr);
  // The table of a constants file opened with open_constants_image, with the
  // definitions of its application; no unit is involved.
  AllConstantsWindow(std::unique_ptr<ConstantsImage> image, std::unique_ptr<Definitions> defs,
                     const Program& prog, QWidget* parent = nullptr);
  ~AllConstantsWindow() override;

  // Reads the definitions' blocks and the bytes they use, with a progress
  // bar when that takes more than a moment.
  void load();

  // Changes not yet written to the unit, or not yet saved to the file.
  bool has_unwritten_changes() const;

  // Closing with changes not written (or saved) asks whether to write (save)
  // them, drop them, or stay.
  void reject() override;

 private:
  void build(const std::string& app_dir);
  ConstantBytes& bytes();
  void show_file_name();
  void write_clicked();
  // Writes the changes; false when the unit did not keep every byte.
  bool write_changes();
  bool save_to(const std::filesystem::path& path);
  void save_clicked();
  void save_as_clicked();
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
  QPushButton* save_button_;
  QPushButton* save_as_button_;
  QPushButton* revert_button_;
  QLabel* status_label_;
  // The unit's window: its context; the file's: the file and its
  // application's definitions.
  std::optional<UnitContext> context_;
  std::unique_ptr<ConstantBytes> unit_bytes_;
  std::unique_ptr<ConstantsImage> image_;
  std::unique_ptr<Definitions> file_defs_;
  Definitions& defs_;
  EditorOpener opener_;
  ConstantTable table_;
  ConstantsModel* model_;
  ConstantsFilter* proxy_;
};

// Opens the window over `parent`, modally.
void show_all_constants(QWidget* parent, const UnitContext& context);

// The window over the constants file at `path` with the definitions of its
// application (`definitions` when named, else found in prog.app_dir), loaded;
// null, with `error` saying why, when the file is refused (see
// open_constants_image).
std::unique_ptr<AllConstantsWindow> open_constants_file_window(
    const std::filesystem::path& path, const Program& prog, std::string& error,
    QWidget* parent = nullptr, const std::filesystem::path& definitions = {});

}  // namespace vantrel
