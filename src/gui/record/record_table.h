#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/record/service_record.h"

namespace vantrel {

// The service record's rows as a table: one line per operation, the texts
// from the unit and from files converted from Windows-1252 here. It holds
// only the pages of rows on the screen and about it: the count of rows, the
// order (a click on a column's header) and the filters come from the store
// (RecordQuery), and a page is read when the view first asks for one of its
// rows. A list reads no logs; row_details wants the row read whole.
class RecordTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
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
  // The line of the row numbered `id`; -1 when the filters leave it out,
  // or when it is not on the first page of a list longer than
  // kCountedLines (finding it there would take a count of all the rows).
  int line_of(std::int64_t id) const;
  static constexpr long long kCountedLines = 50000;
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

 private:
  struct Page {
    std::vector<RecordRow> rows;
    unsigned long long used = 0;  // when it was last asked for
  };
  // Counts the rows the filters let through; all of them too when
  // `recount_all` (a store read afresh), else as counted then.
  bool relist(bool recount_all);
  const Page* page(int number) const;

  std::unique_ptr<ServiceRecord> store_;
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
