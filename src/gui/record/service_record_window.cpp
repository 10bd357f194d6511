#include "gui/record/service_record_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/common/text.h"
#include "core/record/team_backup_file.h"
#include "gui/record/record_net.h"
#include "gui/record/record_table.h"
#include "gui/record/team_push.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/file_names.h"
#include "gui/widgets/shown_text.h"
#include "version.h"

namespace vantrel {
namespace {

QPointer<ServiceRecordWindow> g_window;

constexpr RecordOperation kOperations[] = {
    RecordOperation::firmware_load, RecordOperation::constants_load,
    RecordOperation::constants_save, RecordOperation::byte_write};

// A path the record holds as text, as the file system names it.
std::filesystem::path stored_path(const std::string& text) {
  return path_from_qstring(from_cp1252(text));
}

// Whether a backup to be loaded is still there; a message when it is not.
bool backup_still_there(const std::filesystem::path& backup) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(backup, ec)) return true;
  show_message("The backup " + path_text(backup) + " is not there any more.");
  return false;
}

}  // namespace

ServiceRecordWindow::ServiceRecordWindow(LoadConstantsFile load, ReviewConstantsFile review,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window), load_(std::move(load)), review_(std::move(review)) {
  setObjectName("ServiceRecordWindow");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Service Record");
  auto* layout = new QVBoxLayout(this);

  enabled_check_ = new QCheckBox("Back up the constants and record every operation", this);
  enabled_check_->setObjectName("enabled_check");
  enabled_check_->setChecked(record_enabled());
  connect(enabled_check_, &QCheckBox::toggled, this, [](bool on) { set_record_enabled(on); });
  auto* top = new QHBoxLayout();
  top->addWidget(enabled_check_);
  top->addStretch(1);
  build_operator_field(top);
  layout->addLayout(top);
  build_team_row();

  build_filters();

  model_ = new RecordTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName("table");
  table_->setModel(model_);
  // Every line is one line high: the view never measures the rows it does
  // not show, so a million of them cost nothing until they are shown.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  // Columns are sized to the first page's rows, not to a thousand.
  table_->verticalHeader()->setResizeContentsPrecision(RecordTableModel::kPageRows);
  table_->horizontalHeader()->setResizeContentsPrecision(RecordTableModel::kPageRows);
  table_->setSortingEnabled(true);
  table_->sortByColumn(RecordTableModel::time, Qt::DescendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // A long file name from the record widens its column only so far.
  table_->horizontalHeader()->setMaximumSectionSize(360);
  sort_column_ = RecordTableModel::time;
  // The Sent column marks rows; it orders none: a click on it keeps the order.
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            if (column != RecordTableModel::sent) {
              sort_column_ = column;
              sort_order_ = order;
            } else {
              table_->horizontalHeader()->setSortIndicator(sort_column_, sort_order_);
            }
          });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ServiceRecordWindow::selection_changed);
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
          &ServiceRecordWindow::remember_selection);
  connect(model_, &QAbstractItemModel::modelReset, this, &ServiceRecordWindow::relisted);
  connect(model_, &RecordTableModel::team_failed, this, &ServiceRecordWindow::team_failed);
  // A page of the team's rows came: the selected row on it is read now.
  connect(model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last) {
            const QModelIndexList rows = table_->selectionModel()->selectedRows();
            if (!selected_ && !rows.isEmpty() && rows.first().row() >= first.row() &&
                rows.first().row() <= last.row())
              selection_changed();
          });

  details_ = new QPlainTextEdit(this);
  details_->setObjectName("details");
  details_->setReadOnly(true);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(table_);
  splitter->addWidget(details_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);
  build_note_row();

  status_label_ = new QLabel(this);
  status_label_->setObjectName("status_label");
  status_label_->setTextFormat(Qt::PlainText);
  status_label_->setWordWrap(true);
  layout->addWidget(status_label_);
  build_buttons();
  resize(900, 600);
  // Operations of this program come in bursts (a byte write each): the
  // rows are read again once a burst is over.
  refresh_soon_ = new QTimer(this);
  refresh_soon_->setSingleShot(true);
  refresh_soon_->setInterval(200);
  connect(refresh_soon_, &QTimer::timeout, this, &ServiceRecordWindow::refresh);
  update_sent_column();
  refresh();
}

// Another program (vantrelctl) may have added rows while another window
// was used: the record is read again when this one is active again.
void ServiceRecordWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow())
    stale_ = true;
  else if (stale_)
    refresh();
}

// The team's server: where it is, its rows shown beside this computer's,
// and the waiting rows sent now; under them, what the last push said.
void ServiceRecordWindow::build_team_row() {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel("Team s&erver:", this);
  server_field_ = new QLineEdit(this);
  server_field_->setObjectName("server_field");
  server_field_->setPlaceholderText("None: host=db.example.com dbname=vantrel user=anna");
  server_field_->setToolTip(
      "A connection string or URI of the team's PostgreSQL server, without a password: "
      "the password comes from the password file, a service file or is asked for");
  label->setBuddy(server_field_);
  const QString from_environment = record_server_from_environment();
  if (!from_environment.isEmpty()) {
    // Its text may say more than a window shows: the server's name only.
    TeamServer server;
    std::string error;
    server_field_->setText(window_team_server(server, error) ? from_cp1252(server.name)
                                                             : QString());
    server_field_->setReadOnly(true);
    server_field_->setToolTip(QString("Set by ") + kRecordServerVariable);
  } else {
    server_field_->setText(record_server());
    connect(server_field_, &QLineEdit::editingFinished, this, &ServiceRecordWindow::server_edited);
  }
  team_check_ = new QCheckBox("Show the tea&m's rows", this);
  team_check_->setObjectName("team_check");
  send_button_ = make_button(this, "send_button", "Sen&d Now");
  send_button_->setToolTip("Sends the rows that wait to the team's server");
  row->addWidget(label);
  row->addWidget(server_field_, 1);
  row->addWidget(team_check_);
  row->addWidget(send_button_);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  server_label_ = new QLabel(this);
  server_label_->setObjectName("server_label");
  server_label_->setTextFormat(Qt::PlainText);
  server_label_->setWordWrap(true);
  static_cast<QVBoxLayout*>(layout())->addWidget(server_label_);
  connect(team_check_, &QCheckBox::toggled, this, &ServiceRecordWindow::team_toggled);
  connect(send_button_, &QPushButton::clicked, this, &ServiceRecordWindow::send_now);
}

// The field's text kept once it is complete (Return, or the focus gone):
// one that holds a password is refused, never kept and taken off the
// screen.
void ServiceRecordWindow::server_edited() {
  const QString text = server_field_->text().trimmed();
  if (text == record_server()) return;
  std::string error;
  if (!set_record_server(text, error)) {
    // A password typed into it does not stay on the screen either.
    server_field_->setText(record_server());
    show_message(error);
    return;
  }
  push_note_.clear();
  team_note_.clear();
  // The team's rows of the server named now, when they were shown.
  model_->set_team(nullptr);
  update_sent_column();
  if (team_check_->isChecked()) team_toggled();
  refresh();
}

// With no server named, there is nothing to mark, show or send.
void ServiceRecordWindow::update_sent_column() {
  TeamServer server;
  std::string error;
  const bool named = window_team_server(server, error) && server.source != TeamServerSource::none;
  table_->setColumnHidden(RecordTableModel::sent, !named);
  widen_sent_column();
  team_check_->setEnabled(named);
  send_button_->setEnabled(named);
  if (!named && team_check_->isChecked()) team_check_->setChecked(false);
  update_server_label();
}

// Wide enough for its mark in bold, whatever rows there were to size it by.
void ServiceRecordWindow::widen_sent_column() {
  QFont bold = table_->font();
  bold.setBold(true);
  const int wanted = QFontMetrics(bold).horizontalAdvance("Not yet") + 16;
  if (table_->columnWidth(RecordTableModel::sent) < wanted)
    table_->setColumnWidth(RecordTableModel::sent, wanted);
}

void ServiceRecordWindow::update_server_label() {
  TeamServer server;
  std::string error;
  QStringList lines;
  if (!window_team_server(server, error))
    lines << from_cp1252(error);
  else if (!server.warning.empty())
    lines << from_cp1252(server.warning);
  if (!team_note_.empty()) lines << from_cp1252(team_note_);
  if (!push_note_.empty()) {
    lines << from_cp1252(push_note_);
  } else if (server.source != TeamServerSource::none && model_ && model_->store()) {
    long long waiting = 0;
    std::string ignored;
    if (model_->store()->unsent_count(waiting, ignored) && waiting > 0)
      lines << (waiting == 1 ? QString("1 row waits") : QString("%1 rows wait").arg(waiting)) +
                   " to be sent to " + from_cp1252(server.name) + ".";
  }
  server_label_->setText(lines.join('\n'));
  server_label_->setVisible(!lines.isEmpty());
}

bool ServiceRecordWindow::connect_team() {
  TeamServer server;
  std::string error;
  if (!window_team_server(server, error) || server.source == TeamServerSource::none) {
    show_message(error.empty() ? std::string("No team server is set.") : error);
    return false;
  }
  // Connected and read in the background: the list says it is asking.
  team_note_.clear();
  model_->set_team(std::make_unique<TeamReader>(server, window_password_prompt(this)));
  update_server_label();
  return true;
}

void ServiceRecordWindow::team_toggled() {
  if (!team_check_->isChecked()) {
    model_->set_team(nullptr);
    return;
  }
  if (!connect_team()) {
    const QSignalBlocker quiet(team_check_);
    team_check_->setChecked(false);
  }
}

// The server did not give the team's rows (it did not answer in time, or
// refused): said under the server's field, and this computer's rows shown
// again.
void ServiceRecordWindow::team_failed(const std::string& error) {
  team_note_ = error;
  {
    const QSignalBlocker quiet(team_check_);
    team_check_->setChecked(false);
  }
  model_->set_team(nullptr);
  update_server_label();
}

// In the background, as after an operation; the window shows the outcome.
void ServiceRecordWindow::send_now() {
  push_note_.clear();
  server_label_->setText("Sending the waiting rows…");
  server_label_->setVisible(true);
  start_team_push(nullptr);
}

void ServiceRecordWindow::show_push(const TeamPushOutcome& outcome) {
  push_note_ = outcome.note;
  refresh();
}

void ServiceRecordWindow::build_filters() {
  auto* row = new QHBoxLayout();
  auto* serial_label = new QLabel("&Serial number:", this);
  serial_filter_ = new QLineEdit(this);
  serial_filter_->setObjectName("serial_filter");
  serial_label->setBuddy(serial_filter_);
  auto* operation_label = new QLabel("&Operation:", this);
  operation_filter_ = new QComboBox(this);
  operation_filter_->setObjectName("operation_filter");
  operation_filter_->addItem("All operations", -1);
  for (RecordOperation op : kOperations) {
    const std::string_view words = operation_text(op);
    operation_filter_->addItem(
        QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())),
        static_cast<int>(op));
  }
  operation_label->setBuddy(operation_filter_);
  auto* text_label = new QLabel("&Text:", this);
  text_filter_ = new QLineEdit(this);
  text_filter_->setObjectName("text_filter");
  text_label->setBuddy(text_filter_);
  for (QWidget* w : std::initializer_list<QWidget*>{serial_label, serial_filter_, operation_label,
                                                    operation_filter_, text_label, text_filter_})
    row->addWidget(w);
  row->setStretchFactor(text_filter_, 1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  connect(serial_filter_, &QLineEdit::textChanged, this, &ServiceRecordWindow::apply_filters);
  connect(text_filter_, &QLineEdit::textChanged, this, &ServiceRecordWindow::apply_filters);
  connect(operation_filter_, &QComboBox::currentIndexChanged, this,
          &ServiceRecordWindow::apply_filters);
}

// The operator the rows of this program name. VANTREL_OPERATOR, when set,
// names them instead: the field then shows it and cannot be changed.
void ServiceRecordWindow::build_operator_field(QHBoxLayout* row) {
  auto* label = new QLabel("O&perator:", this);
  operator_field_ = new QLineEdit(this);
  operator_field_->setObjectName("operator_field");
  operator_field_->setValidator(new Cp1252Validator(operator_field_));
  label->setBuddy(operator_field_);
  const QString from_environment = from_cp1252(operator_from_environment()).trimmed();
  if (!from_environment.isEmpty()) {
    operator_field_->setText(from_environment);
    operator_field_->setReadOnly(true);
    operator_field_->setToolTip("Set by VANTREL_OPERATOR");
  } else {
    operator_field_->setText(record_operator());
    operator_field_->setPlaceholderText(from_cp1252(login_name()));
    connect(operator_field_, &QLineEdit::textEdited, this,
            [](const QString& name) { set_record_operator(name); });
  }
  row->addWidget(label);
  row->addWidget(operator_field_);
}

// A note for the selected row: a row of its own in the record.
void ServiceRecordWindow::build_note_row() {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel("&Note:", this);
  note_field_ = new QLineEdit(this);
  note_field_->setObjectName("note_field");
  note_field_->setValidator(new Cp1252Validator(note_field_));
  note_field_->setPlaceholderText("A note on the selected operation");
  label->setBuddy(note_field_);
  add_note_button_ = make_button(this, "add_note_button", "&Add Note");
  row->addWidget(label);
  row->addWidget(note_field_, 1);
  row->addWidget(add_note_button_);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(note_field_, &QLineEdit::textChanged, this, &ServiceRecordWindow::update_note_button);
  connect(note_field_, &QLineEdit::returnPressed, this, &ServiceRecordWindow::add_note);
  connect(add_note_button_, &QPushButton::clicked, this, &ServiceRecordWindow::add_note);
}

void ServiceRecordWindow::build_buttons() {
  auto* row = new QHBoxLayout();
  open_folder_button_ = make_button(this, "open_folder_button", "Open &Backup Folder");
  load_backup_button_ = make_button(this, "load_backup_button", "&Load Backup into Unit");
  review_backup_button_ = make_button(this, "review_backup_button", "Re&view and Load…");
  refresh_button_ = make_button(this, "refresh_button", "&Refresh");
  close_button_ = make_button(this, "close_button", "&Close");
  row->addWidget(open_folder_button_);
  row->addWidget(load_backup_button_);
  row->addWidget(review_backup_button_);
  row->addStretch(1);
  // The window's own buttons on a row of their own: with the backup's three
  // beside them the window would not fit a small screen.
  auto* window_row = new QHBoxLayout();
  window_row->addStretch(1);
  window_row->addWidget(refresh_button_);
  window_row->addWidget(close_button_);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  static_cast<QVBoxLayout*>(layout())->addLayout(window_row);
  connect(open_folder_button_, &QPushButton::clicked, this,
          &ServiceRecordWindow::open_backup_folder);
  connect(load_backup_button_, &QPushButton::clicked, this, &ServiceRecordWindow::load_backup);
  connect(review_backup_button_, &QPushButton::clicked, this, &ServiceRecordWindow::review_backup);
  connect(refresh_button_, &QPushButton::clicked, this, &ServiceRecordWindow::refresh);
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
}

// The filters as the store takes them: the texts typed made Windows-1252,
// as the record holds its texts.
void ServiceRecordWindow::apply_filters() {
  RecordQuery filters;
  filters.serial_part = utf8_to_cp1252(serial_filter_->text().trimmed().toStdString());
  filters.text = utf8_to_cp1252(text_filter_->text().toStdString());
  const int op = operation_filter_->currentData().toInt();
  if (op >= 0) filters.operation = static_cast<RecordOperation>(op);
  model_->set_filters(filters);
}

void ServiceRecordWindow::refresh() {
  // Read while another window is active, it stays stale: another program
  // may still add rows before this one is active again.
  if (isActiveWindow() || !isVisible()) stale_ = false;
  refresh_soon_->stop();
  const bool first_rows = model_->rowCount() == 0;
  std::string error;
  std::filesystem::path folder;
  std::unique_ptr<ServiceRecord> store = open_window_record(folder, error);
  if (!store && error.empty())
    no_store_text_ =
        "No operation recorded yet; the record will be kept in " + from_cp1252(path_text(folder));
  else
    no_store_text_ = from_cp1252(error);
  // The selected row stays selected, and the columns as the user left them.
  model_->set_store(std::move(store));
  if (first_rows) {
    table_->resizeColumnsToContents();
    widen_sent_column();
  }
  update_server_label();
}

void ServiceRecordWindow::remember_selection() {
  reselect_id_ = selected_ ? selected_->id : 0;
  reselect_uuid_ = selected_ ? selected_->uuid : std::string();
}

// The rows listed anew (read again, filtered, sorted): their count, and the
// row that was selected selected again where it now is (line_of), else the
// first.
void ServiceRecordWindow::relisted() {
  relisted_status();
  const int line = std::max(0, model_->line_of(reselect_id_, reselect_uuid_));
  if (model_->rowCount() > line) {
    table_->selectRow(line);  // selection_changed reads it
    table_->scrollTo(model_->index(line, RecordTableModel::time));
  } else {
    selection_changed();
  }
}

// How many rows are listed, from where; or that the team's server is asked.
void ServiceRecordWindow::relisted_status() {
  if (!model_->store() && !model_->team()) {
    status_label_->setText(no_store_text_);
  } else if (!model_->error().empty()) {
    status_label_->setText(from_cp1252(model_->error()));
  } else if (model_->team() && model_->asking()) {
    status_label_->setText("Asking the team's record on " + from_cp1252(model_->team()->name()) +
                           " for its rows…");
  } else {
    const QString where = model_->team()
                              ? "the team's record on " + from_cp1252(model_->team()->name()) +
                                    " and this computer's waiting rows"
                              : from_cp1252(model_->store()->location());
    status_label_->setText(model_->count() == model_->total()
                               ? QString("%1 operations in %2").arg(model_->total()).arg(where)
                               : QString("%1 of %2 operations in %3")
                                     .arg(model_->count())
                                     .arg(model_->total())
                                     .arg(where));
  }
}

void ServiceRecordWindow::refresh_later() {
  refresh_soon_->start();
}

const RecordRow* ServiceRecordWindow::selected_row() const {
  return selected_ ? &*selected_ : nullptr;
}

std::filesystem::path ServiceRecordWindow::selected_backup() const {
  const RecordRow* row = selected_row();
  return row && !selected_team_ && !row->backup_path.empty() ? stored_path(row->backup_path)
                                                             : std::filesystem::path();
}

// The list holds no logs: the selected row is read whole from the store, a
// team's row from the server in the background.
void ServiceRecordWindow::selection_changed() {
  selected_.reset();
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  const int line = rows.isEmpty() ? -1 : rows.first().row();
  const RecordRow* listed = model_->row_at(line);
  selected_team_ = listed && model_->team_row(line);
  if (listed && selected_team_) {
    read_team_row(listed->uuid);
    details_->setPlainText("Asking the team's record on " + from_cp1252(model_->team()->name()) +
                           " for the row…");
    show_selected();
    return;
  }
  if (listed && model_->store()) {
    RecordRow row;
    bool found = false;
    std::string error;
    if (!model_->store()->read(listed->id, row, found, error))
      status_label_->setText(from_cp1252(error));
    else if (found)
      selected_ = std::move(row);
  }
  details_->setPlainText(selected_ ? row_details(*selected_) : QString());
  show_selected();
}

// A team's row read whole; shown when it comes if it is still selected.
void ServiceRecordWindow::read_team_row(const std::string& uuid) {
  model_->team()->call(
      [this, uuid](TeamRecord* team, const std::string& why) -> std::function<void()> {
        RecordRow row;
        bool found = false;
        std::string error = why;
        const bool read = team && team->read(uuid, row, found, error);
        return [this, uuid, read, found, row, error] {
          if (!read) {
            model_->team_failed(error);
            return;
          }
          const QModelIndexList rows = table_->selectionModel()->selectedRows();
          const int line = rows.isEmpty() ? -1 : rows.first().row();
          const RecordRow* listed = model_->row_at(line);
          if (!listed || !model_->team_row(line) || listed->uuid != uuid) return;
          if (found) selected_ = row;
          details_->setPlainText(selected_ ? row_details(*selected_) : QString());
          show_selected();
        };
      });
}

// The buttons for the row selected as it is read.
void ServiceRecordWindow::show_selected() {
  // A team's row keeps its backup on the server: it is fetched to be loaded.
  const bool backup = selected_ && !selected_->backup_path.empty();
  open_folder_button_->setEnabled(backup && !selected_team_);
  load_backup_button_->setEnabled(backup && load_);
  review_backup_button_->setEnabled(backup && review_);
  update_note_button();
}

// A row of a record that can only be read, made before rows had ids, takes
// no note.
void ServiceRecordWindow::update_note_button() {
  const RecordRow* row = selected_row();
  add_note_button_->setEnabled(row && !selected_team_ && !row->uuid.empty() &&
                               !note_field_->text().trimmed().isEmpty());
}

void ServiceRecordWindow::add_note() {
  const RecordRow* row = selected_row();
  const QString text = note_field_->text().trimmed();
  if (!row || selected_team_ || row->uuid.empty() || text.isEmpty()) return;
  std::string error;
  std::filesystem::path folder;
  std::unique_ptr<ServiceRecord> store = open_window_record(folder, error);
  const RecordIdentity who = window_identity();
  RecordNote note;
  note.operation_uuid = row->uuid;
  note.operator_name = who.operator_name;
  note.computer = who.computer;
  note.tool_version = who.tool_version;
  note.text = to_cp1252(text);
  if (!store || !store->add_note(note, error)) {
    show_message(error);
    return;
  }
  note_field_->clear();
  refresh();
}

void ServiceRecordWindow::open_backup_folder() {
  const std::filesystem::path folder = selected_backup().parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    show_message("The backup folder " + path_text(folder) + " is not there any more.");
    return;
  }
  const QString shown = from_cp1252(path_text(folder));
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(
          std::string(reinterpret_cast<const char*>(folder.u8string().c_str()))))))
    return;
  // No program opens folders here (no file manager): the path, to copy.
  QMessageBox box(QMessageBox::Information, kProgramTitle,
                  "No program to open the folder was found. The backup folder is:\n" + shown,
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void ServiceRecordWindow::with_backup(
    const std::function<void(const RecordRow&, const std::filesystem::path&)>& use) {
  const RecordRow* row = selected_row();
  if (!row || row->backup_path.empty()) return;
  if (!selected_team_) {
    const std::filesystem::path backup = selected_backup();
    if (backup_still_there(backup)) use(*row, backup);
    return;
  }
  std::filesystem::path folder;
  std::string error;
  if (!model_->team() || !data_folder(folder, error)) {
    show_message(error);
    return;
  }
  // Fetched in the background; used when it comes, if it still is the row
  // selected.
  status_label_->setText("Fetching the backup from the team's record on " +
                         from_cp1252(model_->team()->name()) + "…");
  const RecordRow chosen = *row;
  model_->team()->call([this, chosen, folder, use](
                           TeamRecord* team, const std::string& why) -> std::function<void()> {
    std::filesystem::path fetched;
    std::string error = why;
    const bool ok = team && fetch_team_backup(*team, chosen.uuid, folder, fetched, error);
    return [this, chosen, fetched, ok, error, use] {
      relisted_status();
      if (!ok) {
        show_message(error);
        return;
      }
      const RecordRow* now = selected_row();
      if (now && now->uuid == chosen.uuid) use(chosen, fetched);
    };
  });
}

void ServiceRecordWindow::load_backup() {
  with_backup([this](const RecordRow& row, const std::filesystem::path& backup) {
    QMessageBox ask(QMessageBox::Question, kProgramTitle,
                    "Load the backup " + from_cp1252(display_name(backup)) + " of unit " +
                        table_text(row.serial_number) + " into the attached unit?",
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) return;
    load_(backup);
    refresh();
  });
}

void ServiceRecordWindow::review_backup() {
  with_backup([this](const RecordRow&, const std::filesystem::path& backup) {
    review_(backup, this);
    refresh();
  });
}

void record_changed() {
  if (g_window) g_window->refresh_later();
}

void team_push_finished(const TeamPushOutcome& outcome) {
  if (g_window) g_window->show_push(outcome);
}

ServiceRecordWindow& show_service_record(LoadConstantsFile load, ReviewConstantsFile review) {
  // A new window has just read the record.
  if (!g_window)
    g_window = new ServiceRecordWindow(std::move(load), std::move(review));
  else
    g_window->refresh();
  g_window->show();
  g_window->raise();
  g_window->activateWindow();
  return *g_window;
}

}  // namespace vantrel
