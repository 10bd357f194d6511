#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace vantrel {

class RecordFilter;
class RecordTableModel;
struct RecordRow;

// Loads a constants file into the unit as Constants ▸ Load does, with its
// log window.
using LoadConstantsFile = std::function<void(const std::filesystem::path& path)>;

// Tools ▸ Service Record: the record of every operation, newest first, as a
// table that sorts by any column and filters by serial number, operation
// and text; the details and log of the selected row; the switch that turns
// the safety net on; and the selected row's backup, to open its folder or to
// load it back into the unit. Modeless; one window serves the program.
class FrmServiceRecord : public QWidget {
  Q_OBJECT
 public:
  explicit FrmServiceRecord(LoadConstantsFile load, QWidget* parent = nullptr);

  // Reads the rows again from the store.
  void refresh();

  QCheckBox* enabled_check;
  QLineEdit* serial_filter;
  QComboBox* operation_filter;
  QLineEdit* text_filter;
  QTableView* table;
  QPlainTextEdit* details;
  QLabel* status_label;
  QPushButton* open_folder_button;
  QPushButton* load_backup_button;
  QPushButton* refresh_button;
  QPushButton* close_button;

 private:
  void build_filters();
  void build_buttons();
  void selection_changed();
  const RecordRow* selected_row() const;
  std::filesystem::path selected_backup() const;
  void open_backup_folder();
  void load_backup();

  LoadConstantsFile load_;
  RecordTableModel* model_;
  RecordFilter* filter_;
};

// Opens the window, or brings the open one to the front, read afresh.
FrmServiceRecord& show_service_record(LoadConstantsFile load);

}  // namespace vantrel
