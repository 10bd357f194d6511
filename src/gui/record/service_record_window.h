#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/record/service_record.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace vantrel {

class RecordTableModel;
struct TeamPushOutcome;

// Loads a constants file into the unit as Constants ▸ Load does, with its
// log window.
using LoadConstantsFile = std::function<void(const std::filesystem::path& path)>;
// Reviews a constants file against the unit as Constants ▸ Compare with File
// does, modal over `parent`.
using ReviewConstantsFile = std::function<void(const std::filesystem::path& path, QWidget* parent)>;

// Tools ▸ Service Record: the record of every operation, newest first, as a
// table_ that sorts by any column and filters by serial number, operation
// and words, read from the store a page at a time as it is shown (however
// long the record); the details_, notes and log of the selected row, read
// when it is selected, and a note to add to it; the switch that turns the
// safety net on and the operator its rows name; and the selected row's
// backup, to open its folder or to load it back into the unit, whole or
// through the review. Modeless; one window serves the program. It
// reads the record again after this program's operations and, for those of
// other programs, when it is activated again.
//
// With a team's server named in its Team server field (the record-server
// setting), a Sent column marks the rows still waiting to go to the
// server; Show the team's rows lists every laptop's rows from the server
// after this computer's waiting ones, and Send Now sends the waiting rows in
// the background, as each operation's push does.
class ServiceRecordWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ServiceRecordWindow(LoadConstantsFile load, ReviewConstantsFile review = {},
                               QWidget* parent = nullptr);

  // Reads the rows again from the store.
  void refresh();
  // Reads them again in a moment, once a burst of operations is over.
  void refresh_later();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build_team_row();
  void server_edited();
  void team_toggled();
  void send_now();
  void update_sent_column();
  void widen_sent_column();
  // What the Team server field's line under it says: the server's warning,
  // the last push's note or how many rows wait.
  void update_server_label();
  // Connects to the team's server for its rows, in the background; false,
  // with the reason shown, when no server is named.
  bool connect_team();
  void team_failed(const std::string& error);
  void build_filters();
  void build_operator_field(QHBoxLayout* row);
  void build_note_row();
  void build_buttons();
  void apply_filters();
  void remember_selection();
  void relisted();
  void relisted_status();
  void selection_changed();
  void read_team_row(const std::string& uuid);
  void show_selected();
  const RecordRow* selected_row() const;
  std::filesystem::path selected_backup() const;
  // Hands `use` the selected row's backup as a file of this computer: the
  // record's own, or the team's fetched from the server in the background;
  // the reason shown when there is none.
  void with_backup(const std::function<void(const RecordRow&, const std::filesystem::path&)>& use);
  void open_backup_folder();
  void load_backup();
  void add_note();
  void update_note_button();
  void review_backup();

  friend void team_push_finished(const TeamPushOutcome& outcome);
  void show_push(const TeamPushOutcome& outcome);

  QCheckBox* enabled_check_;
  QLineEdit* server_field_;
  QCheckBox* team_check_;
  QPushButton* send_button_;
  QLabel* server_label_;
  QLineEdit* operator_field_;
  QLineEdit* serial_filter_;
  QComboBox* operation_filter_;
  QLineEdit* text_filter_;
  QTableView* table_;
  QPlainTextEdit* details_;
  QLineEdit* note_field_;
  QPushButton* add_note_button_;
  QLabel* status_label_;
  QPushButton* open_folder_button_;
  QPushButton* load_backup_button_;
  QPushButton* review_backup_button_;
  QPushButton* refresh_button_;
  QPushButton* close_button_;
  LoadConstantsFile load_;
  ReviewConstantsFile review_;
  RecordTableModel* model_;
  QTimer* refresh_soon_;
  // The selected row as the store holds it, its log included.
  std::optional<RecordRow> selected_;
  bool selected_team_ = false;  // read from the team's server
  std::string push_note_;       // what the last push could not send
  std::string team_note_;       // why the team's rows could not be shown
  // The row to select again when the rows are listed anew (0: the first).
  std::int64_t reselect_id_ = 0;
  std::string reselect_uuid_;
  // The column clicked last that orders the rows (the Sent column does not).
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::DescendingOrder;
  // What the window says when there is no store to list.
  QString no_store_text_;
  bool stale_ = false;  // another program may have added rows since it was active
};

// Opens the window, or brings the open one to the front, read afresh.
ServiceRecordWindow& show_service_record(LoadConstantsFile load, ReviewConstantsFile review = {});

// An operation of this program was recorded: the open window, if any, shows
// it.
void record_changed();

// A push to the team's server is over: the open window, if any, shows what
// went and what waits.
void team_push_finished(const TeamPushOutcome& outcome);

}  // namespace vantrel
