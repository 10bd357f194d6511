#pragma once

#include <QAbstractTableModel>
#include <set>
#include <span>

#include "core/editing/constant_table.h"

namespace vantrel {

// The table of constants as rows for a view: one row per function of the
// definitions, the texts converted from Windows-1252 here. Only the value
// column is edited, through change().
class ConstantsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName, kKind, kAddress, kValue, kDefault, kLimits, kState, kColumns };
  // What the columns sort by, where it is not their text.
  static constexpr int kSortRole = Qt::UserRole;
  // The row of the table behind an index, for the views on a proxy.
  static constexpr int kRowRole = Qt::UserRole + 1;

  ConstantsModel(ConstantTable& table, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const ConstantTable& table() const { return table_; }
  void change(std::size_t row, const ConstantValue& value);
  // Each row's default made its unwritten change.
  void reset_to_default(const std::vector<std::size_t>& rows);
  // After the table was read, written or reverted: every row shown anew.
  // `not_kept` marks the addresses the unit did not keep.
  void refreshed(std::set<int16_t> not_kept = {});
  // After one row was read again: it and the rows sharing its bytes shown
  // anew, the others' marks kept.
  void row_read(std::size_t row);

 private:
  QString text(std::size_t row, int column) const;
  QString state(std::size_t row) const;
  bool not_kept(std::size_t row) const;

  ConstantTable& table_;
  std::set<int16_t> not_kept_;
};

// The value as the constant's editor shows it, in words.
QString value_text(const ConstantDefinition& def, const ConstantValue& value);
// The value of the stored bytes in words, a setting byte outside the
// constant's choices named as such ("FF: no setting").
QString value_text(const ConstantDefinition& def, std::span<const uint8_t> stored);

}  // namespace vantrel
