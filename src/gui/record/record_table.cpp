/*
 * Turns the service record into lines for a Qt table view and into the details text of a single
 * row. A cell asked for in data() goes through row_at() to page(), which answers from the kept
 * pages, reads the store at once, or asks the team's server and gives null until the answer comes.
 * A change of source, filter or order runs relist() inside a model reset, dropping the old pages.
 * The listing number it raises lets late answers from the server be recognised and ignored. Row
 * pointers last only until their page is dropped or the rows are relisted.
 */
#include "gui/record/record_table.h"

#include <QFont>
#include <algorithm>
#include <climits>
#include <functional>

#include "core/record/record_fields.h"
#include "core/transfer/constants_file.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

// A byte written, as vantrelctl's history shows it: "0101: 00 -> 85".
QString byte_text(const RecordRow& row) {
  // Cut to eight bits and padded to two digits: 10 shows as "0A", 133 as "85".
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
  // Tested before the operation, so a refused load shows no counts rather than a row of zeros.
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
  // Reached only by a value outside the enumerators above; such a row shows no counts.
  return {};
}

// The file of the row, or the byte it wrote.
QString what_text(const RecordRow& row) {
  // row_details tests the same three conditions for its Byte line, so change both together. They
  // keep a negative address away from byte_text; such a row shows its file name instead.
  return row.operation == RecordOperation::byte_write && !row.other_operation && row.address >= 0
             ? byte_text(row)
             : table_text(row.file_name);
}

// The table's columns in RecordTableModel::Column's order: the caption,
// the field shown (none for the file column, which shows a byte write's byte
// in place of the file) and the field the column sorts by, which the store
// keeps an index of (RecordField::sorted).
struct TableColumn {
  const char* caption;
  const RecordField* field;
  const RecordField* order;
};
// data(), headerData() and sort() index this array by column number, so its lines must stay in
// step with the enum. A null field is never looked up: data() answers the Sent column earlier and
// sends the file column to what_text.
constexpr TableColumn kTableColumns[RecordTableModel::column_count] = {
    {"Sent", nullptr, &record_field("time_utc")},
    {"Time (UTC)", &record_field("time_utc"), &record_field("time_utc")},
    {"Serial number", &record_field("serial_number"), &record_field("serial_number")},
    {"Application", &record_field("application"), &record_field("application")},
    {"Operation", &record_field("operation"), &record_field("operation")},
    {"File or byte", nullptr, &record_field("file_name")},
    {"Result", &record_field("result"), &record_field("result")},
    {"Operator", &record_field("operator"), &record_field("operator")},
    {"Message", &record_field("message"), &record_field("message")},
};
// Each order pointer is followed while compiling, so a null one, as a missing line at the end of
// the array would leave, stops the build just as an unindexed field does. That is why Sent has an
// order too, though sort() turns that column away.
consteval bool columns_sort_by_indexed_fields() {
  for (const TableColumn& column : kTableColumns)
    if (column.order->sorted == RecordSort::none) return false;
  return true;
}
static_assert(columns_sort_by_indexed_fields());

}  // namespace

QString table_text(const std::string& cp1252) {
  return controls_replaced(from_cp1252(cp1252));
}

QString row_details(const RecordRow& row) {
  QString text;
  // Skips an empty value together with its label, so the details list only what the row holds.
  const auto field = [&text](const char* label, const QString& value) {
    if (!value.isEmpty()) text += QString(label) + ": " + value + "\n";
  };
  field("Time (UTC)", from_cp1252(row.time_utc));
  field("Operator", table_text(row.operator_name));
  field("Computer", table_text(row.computer));
  field("Version", table_text(row.tool_version));
  field("Serial number", table_text(row.serial_number));
  field("Monitor version", table_text(row.monitor_version));
  // The status makes this value non-empty, so the line appears even when the application's name is
  // empty.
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
  field("Sent by", table_text(row.sent_by));
  if (row.unsent) field("Sent", "not yet: waits in this computer's record");
  if (!row.notes.empty()) text += "\nNotes:\n";
  for (const RecordNote& note : row.notes) text += table_text(note_text(note)) + "\n";
  if (!row.log_text.empty()) {
    // Converted without table_text, which would replace the line ends as control characters and
    // run the log together on one line.
    QString log = from_cp1252(row.log_text);
    log.replace("\r\n", "\n");
    text += "\n" + log;
  }
  return text;
}

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordTableModel::~RecordTableModel() = default;

// The new rows must be counted before endResetModel, because the window's modelReset handler reads
// the counts and looks up the selected line at once. A failed listing is reported through error(),
// not from here.
void RecordTableModel::set_store(std::unique_ptr<ServiceRecord> store) {
  beginResetModel();
  store_ = std::move(store);
  relist(true);
  endResetModel();
}

void RecordTableModel::set_team(std::unique_ptr<TeamReader> team) {
  beginResetModel();
  team_ = std::move(team);
  relist(true);
  endResetModel();
}

// Tests only the lower bound: a line past the end also gives true, so callers check first that
// row_at found a row.
bool RecordTableModel::team_row(int row) const {
  return team_ && row >= head_size();
}

// The caller's order is overwritten with the current one, so typing in a filter does not undo the
// sorting chosen in the header.
void RecordTableModel::set_filters(const RecordQuery& filters) {
  RecordQuery query = filters;
  query.order_by = query_.order_by;
  query.ascending = query_.ascending;
  beginResetModel();
  query_ = std::move(query);
  relist(false);
  endResetModel();
}

// Counted anew, no page read yet: the view asks for the ones it shows.
bool RecordTableModel::relist(bool recount_all) {
  error_.clear();
  pages_.clear();
  pages_asked_.clear();
  head_.clear();
  pages_read_ = 0;
  count_ = 0;
  // Raised on each listing, so an answer carrying an older number is known to be out of date. Such
  // answers return without lowering asking_, which is why the counter can start again from zero
  // here.
  ++listing_;
  asking_ = 0;
  if (!store_ && !team_) {
    total_ = 0;
    return true;
  }
  long long paged_total = total_ - (team_ ? waiting_total_ : 0);
  waiting_total_ = 0;
  if (team_ && store_ && !list_waiting_rows()) {
    // The read may have failed after some rows were added; without this, head_ would hold rows
    // that count_ does not include.
    head_.clear();
    return false;
  }
  if (team_) {
    // The waiting rows now, the team's when the server has counted them.
    count_ = head_size();
    total_ = waiting_total_;
    // Raises asking_ before the caller ends the reset, so the window's status line already says
    // that the server is being asked.
    ask_team_counts();
    return true;
  }
  // A filter or a new order leaves the number of all rows unchanged, so those calls reuse the last
  // total and spare the store a count.
  if (recount_all && !paged_count(RecordQuery{}, paged_total, error_)) {
    total_ = 0;
    return false;
  }
  total_ = paged_total + (team_ ? waiting_total_ : 0);
  RecordQuery all;
  all.order_by = query_.order_by;
  all.ascending = query_.ascending;
  // With no filter set, the total already is the count and the second query is skipped. A filter
  // field added to RecordQuery must be compared here too, or a list narrowed by it alone would
  // claim too many lines.
  const bool filtered = query_.serial_part != all.serial_part ||
                        query_.serial_number != all.serial_number ||
                        query_.operation != all.operation || query_.text != all.text ||
                        query_.since_utc != all.since_utc || query_.until_utc != all.until_utc;
  long long paged = paged_total;
  if (filtered && !paged_count(query_, paged, error_)) return false;
  count_ = head_size() + paged;
  return true;
}

// The rows that wait are the newest of a record whose rows went: they are
// looked for among the rows since the oldest of them only.
bool RecordTableModel::list_waiting_rows() {
  std::vector<RecordRow> waiting;
  std::vector<RecordNote> notes;
  if (!store_->unsent(kWaitingListed, waiting, notes, error_)) return false;
  waiting_total_ = static_cast<long long>(waiting.size());
  if (waiting.empty()) return true;
  std::string oldest = waiting.front().time_utc;
  // Times are compared as text, so the earliest is the smallest string. An empty since_utc sorts
  // before them all and is therefore replaced by the oldest time below.
  for (const RecordRow& row : waiting) oldest = std::min(oldest, row.time_utc);
  RecordQuery query = query_;
  query.with_log = false;
  if (query.since_utc < oldest) query.since_utc = oldest;
  return store_->for_each(
      query,
      [this](const RecordRow& row) {
        if (row.unsent) head_.push_back(row);
        // Turns false once the limit is reached, to end the walk through the store.
        return head_size() < kWaitingListed;
      },
      error_);
}

bool RecordTableModel::paged_query(const RecordQuery& query, std::vector<RecordRow>& rows,
                                   std::string& error) const {
  return store_->query(query, rows, error);
}

bool RecordTableModel::paged_count(const RecordQuery& query, long long& rows,
                                   std::string& error) const {
  return store_->count(query, rows, error);
}

void RecordTableModel::ask_team_counts() {
  const unsigned long long listing = listing_;
  const RecordQuery query = query_;
  ++asking_;
  // The outer function works on copies and its own locals; only the function it returns touches
  // the model. Keep that split when adding to it, since the question is answered in the
  // background.
  team_->call(
      [this, listing, query](TeamRecord* team, const std::string& why) -> std::function<void()> {
        long long all = 0, filtered = 0;
        std::string error = why;
        const bool counted =
            team && team->count(RecordQuery{}, all, error) && team->count(query, filtered, error);
        return [this, listing, all, filtered, counted, error] {
          // Must come before asking_ is lowered: that counter now belongs to a newer listing.
          if (listing != listing_) return;
          --asking_;
          if (!counted) {
            emit team_failed(error);
            return;
          }
          beginResetModel();
          pages_.clear();
          pages_asked_.clear();
          // With 3 rows waiting, 2 of them let through by the filters, and server counts of 1000
          // and 40, the total is 1003 and the list has 42 lines.
          total_ = waiting_total_ + all;
          count_ = head_size() + filtered;
          endResetModel();
        };
      });
}

void RecordTableModel::ask_team_page(int number) const {
  // The view may ask for the same cells many times before the answer comes; one request per page
  // is enough. The mark is removed when the answer arrives, so a page dropped later can be asked
  // for again.
  if (pages_asked_.count(number)) return;
  RecordQuery query;
  bool backwards = false;
  // Until the server's counts arrive, count_ equals head_size() and every page is refused here, so
  // no page request goes out before them.
  if (!page_query(number, query, backwards)) return;
  pages_asked_[number] = true;
  ++asking_;
  auto* self = const_cast<RecordTableModel*>(this);
  const unsigned long long listing = listing_;
  team_->call([self, listing, number, query, backwards](
                  TeamRecord* team, const std::string& why) -> std::function<void()> {
    Page read;
    std::string error = why;
    const bool ok = team && team->query(query, read.rows, error);
    if (backwards) std::reverse(read.rows.begin(), read.rows.end());
    return [self, listing, number, ok, error, read] {
      if (listing != self->listing_) return;
      --self->asking_;
      self->pages_asked_.erase(number);
      if (!ok) {
        emit self->team_failed(error);
        return;
      }
      self->keep_page(number, read);
      const int first =
          static_cast<int>(self->head_size() + static_cast<long long>(number) * kPageRows);
      const int last = first + static_cast<int>(read.rows.size()) - 1;
      if (last >= first)
        emit self->dataChanged(self->index(first, 0), self->index(last, column_count - 1));
    };
  });
}

// A page is read after the last row of the page before it or before the
// first of the page after it, when either is kept (scrolling line by line
// or page by page), else counted from the nearer end of the list: never
// more than half the rows are stepped over to reach it.
const RecordTableModel::Page* RecordTableModel::page(int number) const {
  if (auto kept = pages_.find(number); kept != pages_.end()) {
    // Stamps the page as the latest used, which protects it from being the next one dropped by
    // keep_page.
    kept->second.used = ++uses_;
    return &kept->second;
  }
  if (team_) {
    ask_team_page(number);
    return nullptr;
  }
  RecordQuery query;
  bool backwards = false;
  if (!page_query(number, query, backwards)) return nullptr;
  Page read;
  std::string error;
  if (!paged_query(query, read.rows, error)) return nullptr;
  // A backwards query delivers the page's rows last to first; they are kept in list order, as
  // row_at and the neighbouring pages' queries rely on.
  if (backwards) std::reverse(read.rows.begin(), read.rows.end());
  return keep_page(number, std::move(read));
}

bool RecordTableModel::page_query(int number, RecordQuery& query, bool& backwards) const {
  const long long first = static_cast<long long>(number) * kPageRows;
  const long long paged = count_ - head_size();
  if ((!store_ && !team_) || number < 0 || first >= paged) return false;
  query = query_;
  query.with_log = false;
  query.limit = static_cast<int>(std::min<long long>(kPageRows, paged - first));
  // The number of rows behind this page. With 1000 rows, page 2 starts at 512 and has 232 behind
  // it, so it is read backwards from offset 232; page 1 has 256 before it and 488 behind, so it is
  // read forwards.
  const long long after = paged - (first + query.limit);
  backwards = false;
  const auto before_page = pages_.find(number - 1);
  const auto after_page = pages_.find(number + 1);
  if (before_page != pages_.end() && !before_page->second.rows.empty()) {
    // Continues from a known row, so the store need not step over an offset. An empty neighbour
    // offers no row to start from and is passed over.
    query.after_id = before_page->second.rows.back().id;
  } else if (after_page != pages_.end() && !after_page->second.rows.empty()) {
    query.after_id = after_page->second.rows.front().id;
    backwards = true;
  } else if (first <= after) {
    query.offset = first;
  } else {
    query.offset = after;
    backwards = true;
  }
  // Reading backwards means the opposite order, so the caller must reverse the rows it gets.
  if (backwards) query.ascending = !query.ascending;
  return true;
}

const RecordTableModel::Page* RecordTableModel::keep_page(int number, Page read) const {
  // Makes room before inserting, so no more than kKeptPages pages are held and the new page cannot
  // be the one dropped.
  if (pages_.size() >= static_cast<std::size_t>(kKeptPages)) {
    auto oldest = pages_.begin();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    pages_.erase(oldest);
  }
  read.used = ++uses_;
  ++pages_read_;
  return &(pages_[number] = std::move(read));
}

const RecordRow* RecordTableModel::row_at(int row) const {
  if (row < 0) return nullptr;
  if (row < head_size()) return &head_[static_cast<std::size_t>(row)];
  const long long line = row - head_size();
  const Page* found = page(static_cast<int>(line / kPageRows));
  const auto index = static_cast<std::size_t>(line % kPageRows);
  return found && index < found->rows.size() ? &found->rows[index] : nullptr;
}

// Among the waiting rows, or on the first page, which is read anyway to be
// shown; else, in a list not too long to count through, the rows after it
// are counted and the row on the line before them must be the one.
int RecordTableModel::line_of(std::int64_t id, const std::string& uuid) const {
  const auto same = [&](const RecordRow& row) {
    // A uuid, when given, decides alone; the id serves for rows without one.
    return uuid.empty() ? row.id == id : row.uuid == uuid;
  };
  for (std::size_t line = 0; line < head_.size(); ++line)
    if (same(head_[line])) return static_cast<int>(line);
  // An id of 0 stands for no selection in the window, so no page is read for it.
  const Page* first = id != 0 ? page(0) : nullptr;
  if (!first) return -1;
  for (std::size_t line = 0; line < first->rows.size(); ++line)
    if (same(first->rows[line])) return static_cast<int>(head_size() + line);
  const long long paged = count_ - head_size();
  // The team's rows are not counted through: the server is not waited for.
  if (team_ || paged <= static_cast<long long>(first->rows.size()) || paged > kCountedLines)
    return -1;
  RecordQuery after = query_;
  after.after_id = id;
  long long rows_after = 0;
  std::string error;
  if (!paged_count(after, rows_after, error)) return -1;
  const long long line = head_size() + paged - rows_after - 1;
  if (line < head_size() || line >= rowCount()) return -1;
  const RecordRow* there = row_at(static_cast<int>(line));
  // A row the filters leave out still yields a line number, but another row is there; this
  // comparison turns it into -1.
  return there && there->id == id && same(*there) ? static_cast<int>(line) : -1;
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has none. Qt counts lines in int, so a longer list is
  // cut off at INT_MAX.
  return parent.isValid() ? 0 : static_cast<int>(std::min<long long>(count_, INT_MAX));
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : column_count;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= column_count) return {};
  if (role == Qt::FontRole && index.column() == sent) {
    // A row that waits stands out in the column, the others are plain.
    const RecordRow* row = row_at(index.row());
    if (!row || !row->unsent) return {};
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (role == Qt::ToolTipRole && index.column() == sent) {
    const RecordRow* row = row_at(index.row());
    if (!row) return {};
    return row->unsent ? QString("Waits in this computer's record for the next push")
                       : QString("On the team's server");
  }
  // Other roles leave before row_at, so asking for them neither reads a page nor sends a request.
  if (role != Qt::DisplayRole) return {};
  const RecordRow* row = row_at(index.row());
  // A team's page still on its way leaves the cell blank; dataChanged has the view ask again once
  // it is kept.
  if (!row) return {};
  if (index.column() == sent) return row->unsent ? QString("Not yet") : QString("Yes");
  const RecordField* field = kTableColumns[index.column()].field;
  return field ? table_text(record_field_text(*field, *row)) : what_text(*row);
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= column_count)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString(kTableColumns[section].caption);
}

void RecordTableModel::sort(int column, Qt::SortOrder order) {
  // Sent has no order of its own, so the current one stays; the window puts the header's sort mark
  // back to match.
  if (column < 0 || column >= column_count || column == sent) return;
  beginResetModel();
  query_.order_by = std::string(kTableColumns[column].order->name);
  query_.ascending = order == Qt::AscendingOrder;
  relist(false);
  endResetModel();
}

}  // namespace vantrel
