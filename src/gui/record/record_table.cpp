#include "gui/record/record_table.h"

#include "core/record/record_fields.h"
#include "core/transfer/constants_file.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

// A byte written, as vantrelctl's history shows it: "0101: 00 -> 85".
QString byte_text(const RecordRow& row) {
  const auto hex = [](int value) {
    return QString("%1").arg(value & 0xFF, 2, 16, QChar('0')).toUpper();
  };
  return QString::fromStdString(address_text(row.address)) + ": " + hex(row.old_value) + " -> " +
         hex(row.new_value);
}

// What the operation moved, as far as a count means something for it: the
// records (and bytes) of a firmware load, the bytes of constants; nothing
// for a byte write (its byte is shown) or an operation refused.
QString counts_text(const RecordRow& row) {
  if (row.result == RecordResult::refused) return {};
  const QString errors = QString("%1 errors").arg(row.errors);
  switch (row.operation) {
    case RecordOperation::firmware_load:
      return QString("%1 records, %2 bytes, ").arg(row.records).arg(row.bytes) + errors;
    case RecordOperation::constants_load:
    case RecordOperation::constants_save:
      return QString("%1 bytes, ").arg(row.bytes) + errors;
    case RecordOperation::byte_write:
      return {};
  }
  return {};
}

// The file of the row, or the byte it wrote.
QString what_text(const RecordRow& row) {
  return row.operation == RecordOperation::byte_write && !row.other_operation && row.address >= 0
             ? byte_text(row)
             : table_text(row.file_name);
}

// What the filter's text is looked for in, in lower case: every text of the
// row, its words and the file or byte as the table shows them.
QString search_text(const RecordRow& row) {
  QString all;
  for (const RecordField& field : kRecordFields) {
    if (field.kind == RecordFieldKind::text)
      all += from_cp1252(row.*field.text) + QChar('\n');
    else if (field.kind == RecordFieldKind::operation || field.kind == RecordFieldKind::result)
      all += table_text(record_field_text(field, row)) + QChar('\n');
  }
  for (const RecordNote& note : row.notes) all += from_cp1252(note.text) + QChar('\n');
  all += what_text(row);
  return all.toCaseFolded();
}

// The table's columns in RecordTableModel::Column's order: the caption and
// the field shown; none for the file column, which shows a byte write's byte
// in place of the file.
struct TableColumn {
  const char* caption;
  const RecordField* field;
};
constexpr TableColumn kTableColumns[RecordTableModel::column_count] = {
    {"Time (UTC)", &record_field("time_utc")},
    {"Serial number", &record_field("serial_number")},
    {"Application", &record_field("application")},
    {"Operation", &record_field("operation")},
    {"File or byte", nullptr},
    {"Result", &record_field("result")},
    {"Operator", &record_field("operator")},
    {"Message", &record_field("message")},
};

}  // namespace

QString table_text(const std::string& cp1252) {
  return controls_replaced(from_cp1252(cp1252));
}

QString row_details(const RecordRow& row) {
  QString text;
  const auto field = [&text](const char* label, const QString& value) {
    if (!value.isEmpty()) text += QString(label) + ": " + value + "\n";
  };
  field("Time (UTC)", from_cp1252(row.time_utc));
  field("Operator", table_text(row.operator_name));
  field("Computer", table_text(row.computer));
  field("Version", table_text(row.tool_version));
  field("Serial number", table_text(row.serial_number));
  field("Monitor version", table_text(row.monitor_version));
  field("Application",
        table_text(row.application) + " (status " + QString::number(row.application_status) + ")");
  field("Application after", table_text(row.application_after));
  field("Operation", table_text(shown_operation_text(row)));
  if (row.operation == RecordOperation::byte_write && !row.other_operation && row.address >= 0)
    field("Byte", byte_text(row));
  field("File", table_text(row.file_name));
  field("SHA-256", from_cp1252(row.file_sha256));
  field("Result", table_text(shown_result_text(row)));
  field("Message", table_text(row.message));
  field("Counts", counts_text(row));
  field("Duration", QString("%1 ms").arg(row.duration_ms));
  field("Backup", table_text(row.backup_path));
  field("Id", table_text(row.uuid));
  if (!row.notes.empty()) text += "\nNotes:\n";
  for (const RecordNote& note : row.notes) text += table_text(note_text(note)) + "\n";
  if (!row.log_text.empty()) {
    QString log = from_cp1252(row.log_text);
    log.replace("\r\n", "\n");
    text += "\n" + log;
  }
  return text;
}

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordTableModel::set_rows(std::vector<RecordRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  search_.clear();
  search_.reserve(rows_.size());
  for (const RecordRow& row : rows_) search_.push_back(search_text(row));
  endResetModel();
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != kSortRole)) return {};
  const RecordRow& row = row_at(index.row());
  if (index.column() < 0 || index.column() >= column_count) return {};
  const RecordField* field = kTableColumns[index.column()].field;
  return field ? table_text(record_field_text(*field, row)) : what_text(row);
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= column_count)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString(kTableColumns[section].caption);
}

RecordFilter::RecordFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(RecordTableModel::kSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

void RecordFilter::set_serial(const QString& serial) {
  serial_ = serial.trimmed().toCaseFolded();
  invalidateFilter();
}

void RecordFilter::set_operation(std::optional<RecordOperation> operation) {
  operation_ = operation;
  invalidateFilter();
}

void RecordFilter::set_text(const QString& text) {
  text_ = text.trimmed().toCaseFolded();
  invalidateFilter();
}

bool RecordFilter::filterAcceptsRow(int source_row, const QModelIndex&) const {
  const auto* model = static_cast<const RecordTableModel*>(sourceModel());
  const RecordRow& row = model->row_at(source_row);
  if (operation_ && (row.other_operation || row.operation != *operation_)) return false;
  if (!serial_.isEmpty() && !table_text(row.serial_number).toCaseFolded().contains(serial_))
    return false;
  return text_.isEmpty() || model->search_text_at(source_row).contains(text_);
}

}  // namespace vantrel
