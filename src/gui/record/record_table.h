#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <optional>
#include <vector>

#include "core/record/service_record.h"

namespace vantrel {

// The service record's rows as a table: one line per operation, the texts
// from the unit and from files converted from Windows-1252 here.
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
  // The value a column sorts by: the time text sorts as time does.
  static constexpr int kSortRole = Qt::UserRole;

  explicit RecordTableModel(QObject* parent = nullptr);
  void set_rows(std::vector<RecordRow> rows);
  const RecordRow& row_at(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // The row's texts in one, case-folded, for the filter.
  const QString& search_text_at(int row) const { return search_.at(static_cast<std::size_t>(row)); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<RecordRow> rows_;
  std::vector<QString> search_;
};

// The rows the filters let through: a serial number containing the typed
// text, one operation, and a text found in any of the row's texts (its log
// included). Letter case does not count.
class RecordFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit RecordFilter(QObject* parent = nullptr);
  void set_serial(const QString& serial);
  void set_operation(std::optional<RecordOperation> operation);
  void set_text(const QString& text);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString serial_;
  std::optional<RecordOperation> operation_;
  QString text_;
};

// A text of the unit or of a file for one line of the table: Windows-1252
// made Unicode, control characters (line ends too) shown as U+FFFD.
QString table_text(const std::string& cp1252);

// Everything a row holds, one field a line, its notes and then the
// operation's log, for the details under the table.
QString row_details(const RecordRow& row);

}  // namespace vantrel
