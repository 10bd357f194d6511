#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/record/service_record.h"
#include "gui/record/team_reader.h"

namespace vantrel {

// The service record's rows as a table: one line per operation, the texts
// from the unit and from files converted from Windows-1252 here. It holds
// only the pages of rows on the screen and about it: the count of rows, the
// order (a click on a column's header) and the filters come from the store
// (RecordQuery), and a page is read when the view first asks for one of its
// rows. A list reads no logs; row_details wants the row read whole.
//
// With the team's record (set_team) it lists the rows of the local record
// that wait for the team's server, the filters and the order applied, and
// after them the server's rows, a page at a time as the local ones are. The
// team's rows are asked for through its reader and never waited for: the
// list shows the waiting rows while the server is asked (asking()), its
// count and its pages come when the server gives them, and team_failed
// says when it does not.
class RecordTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    sent,  // whether the row is on the team's server yet
    time,
    serial,
    application,
    operation,
    file,
    result,
    operator_name,
    message,
    column_count
  };
  // Rows read at a time, and the pages kept (the least recently shown go).
  static constexpr int kPageRows = 256;
  static constexpr int kKeptPages = 48;

  explicit RecordTableModel(QObject* parent = nullptr);
  ~RecordTableModel() override;

  // Lists the rows of `store` (none for null) from the first, counted anew;
  // error() says why when the store cannot be read.
  void set_store(std::unique_ptr<ServiceRecord> store);
  ServiceRecord* store() const { return store_.get(); }
  // Lists the local record's waiting rows and the rows of `team` (none for
  // null: the local record's rows), counted anew.
  void set_team(std::unique_ptr<TeamReader> team);
  TeamReader* team() const { return team_.get(); }
  // Whether the team's server has been asked and has not answered yet.
  bool asking() const { return asking_ > 0; }
  // Whether the row on line `row` is the team's (read from the server)
  // rather than this computer's.
  bool team_row(int row) const;

  // The filters (the query's order and paging are the model's own): the
  // rows are listed again from the first.
  void set_filters(const RecordQuery& filters);
  const RecordQuery& query() const { return query_; }
  // How many rows the filters let through, and how many there are in all.
  long long count() const { return count_; }
  long long total() const { return total_; }

  // The row on line `row`, its page read if need be (without its log); null
  // when the store cannot give it.
  const RecordRow* row_at(int row) const;
  // The line of the row numbered `id` with `uuid` (that of a row of any
  // record; empty for a row without one); -1 when the filters leave it out,
  // or when it is not on the first page of a list longer than
  // kCountedLines (finding it there would take a count of all the rows).
  int line_of(std::int64_t id, const std::string& uuid = {}) const;
  static constexpr long long kCountedLines = 50000;
  // The most waiting rows listed before the team's (a record that has never
  // reached its server may hold many; the local list shows them all).
  static constexpr int kWaitingListed = 10000;
  // How many pages were read from the store since the rows were last listed.
  int pages_read() const { return pages_read_; }
  // Why the rows could not be listed last time; empty when they were.
  const std::string& error() const { return error_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // In the order of the column's field, read so from the store.
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // The team's server did not give what it was asked for: why, in words.
  void team_failed(const std::string& error);

 private:
  struct Page {
    std::vector<RecordRow> rows;
    unsigned long long used = 0;  // when it was last asked for
  };
  // Counts the rows the filters let through; all of them too when
  // `recount_all` (a store read afresh), else as counted then.
  bool relist(bool recount_all);
  // The local record's waiting rows the filters let through, in the order.
  bool list_waiting_rows();
  const Page* page(int number) const;
  // The query that reads page `number` (and whether it reads backwards);
  // false when there is no such page.
  bool page_query(int number, RecordQuery& query, bool& backwards) const;
  const Page* keep_page(int number, Page read) const;
  // The team's counts asked for; the list is listed anew when they come.
  void ask_team_counts();
  // A page of the team's rows asked for; shown when it comes.
  void ask_team_page(int number) const;
  // The rows read a page at a time: the local record's, or the team's.
  bool paged_query(const RecordQuery& query, std::vector<RecordRow>& rows,
                   std::string& error) const;
  bool paged_count(const RecordQuery& query, long long& rows, std::string& error) const;
  long long head_size() const { return static_cast<long long>(head_.size()); }

  std::unique_ptr<ServiceRecord> store_;
  std::unique_ptr<TeamReader> team_;
  // Answers to questions asked before the rows were last listed are old.
  unsigned long long listing_ = 0;
  mutable int asking_ = 0;
  mutable std::unordered_map<int, bool> pages_asked_;
  // With the team's rows: the local waiting rows listed before them.
  std::vector<RecordRow> head_;
  long long waiting_total_ = 0;  // the local record's waiting rows, unfiltered
  RecordQuery query_;
  long long count_ = 0;
  long long total_ = 0;
  mutable std::unordered_map<int, Page> pages_;
  mutable unsigned long long uses_ = 0;
  mutable int pages_read_ = 0;
  std::string error_;
};

// A text of the unit or of a file for one line of the table: Windows-1252
// made Unicode, control characters (line ends too) shown as U+FFFD.
QString table_text(const std::string& cp1252);

// Everything a row holds, one field a line, its notes and then the
// operation's log, for the details under the table.
QString row_details(const RecordRow& row);

}  // namespace vantrel
