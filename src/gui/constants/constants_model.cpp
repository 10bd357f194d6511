/*
 * Turns the rows of a ConstantTable into texts, colours and sort keys for Qt views, and passes
 * edits back to the table. Views ask data(), which builds its answer from the table at that
 * moment, so the model keeps no copy of the values. Its own state is the set of addresses the unit
 * did not keep, from which state() derives one of its marks. Whoever alters the table directly
 * must then call refreshed() or row_read(), or the views go on showing old texts.
 */
#include "gui/constants/constants_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "gui/editors/editor_parts.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

// Addresses 12 and 13 become "12, 13"; a definition without addresses gives an empty text.
QString addresses(const ConstantDefinition& def) {
  QStringList list;
  for (int16_t a : def.addresses) list << QString::number(a);
  return list.join(", ");
}

}  // namespace

QString value_text(const ConstantDefinition& def, const ConstantValue& value) {
  const QString words = from_cp1252(describe_value(def, value));
  // A definition without a kind has no editor to imitate, so its value stays blank.
  if (!def.kind) return {};
  switch (def.kind->kind) {
    case EditorKind::bit_switches: {
      // The set bits, under the name of what a set bit means ("Trips").
      const QString meaning = def.columns.empty() ? QString() : from_cp1252(def.columns[0]);
      return QString::fromStdString(format_value(def, value)) + "  " +
             (meaning.isEmpty() ? words : meaning + ": " + words);
    }
    case EditorKind::signed_slider:
      return QString::number(value.number);
    case EditorKind::switched_slider:
      // The setting comes first, then the number: words "On" and number 40 give "On: 40".
      return words + ": " + QString::number(value.number);
    case EditorKind::picture_choice:
      return words;
  }
  return {};
}

QString value_text(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  // An empty no_setting_text() means the bytes stand for a proper value and can be decoded.
  // Otherwise the stored bytes themselves are put into words, as decoding would hide that they
  // match no choice.
  if (no_setting_text(def, stored).empty()) return value_text(def, decode_value(def, stored));
  return from_cp1252(format_stored_value(def, stored));
}

ConstantsModel::ConstantsModel(ConstantTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

// The table is flat, so a valid parent, which is a cell, has no rows beneath it.
int ConstantsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.rows().size());
}

int ConstantsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ConstantsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const titles[kColumns] = {"Name",    "Kind",   "Address", "Value",
                                               "Default", "Limits", "State"};
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  // A first click on a column sorts it ascending, whatever the style.
  if (role == Qt::InitialSortOrderRole) return Qt::AscendingOrder;
  return role == Qt::DisplayRole ? QVariant(QString(titles[section])) : QVariant();
}

Qt::ItemFlags ConstantsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // A row that could not be read has no value to start an edit from, so its value cell stays
  // read-only.
  if (index.isValid() && index.column() == kValue &&
      table_.rows()[static_cast<std::size_t>(index.row())].usable())
    f |= Qt::ItemIsEditable;
  return f;
}

QVariant ConstantsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const ConstantTable::Row& r = table_.rows()[row];
  switch (role) {
    case Qt::DisplayRole:
      return text(row, index.column());
    case kSortRole:
      // The bare number makes address 9 sort before 10; as text "10" would come first. Further
      // addresses of the row do not count.
      if (index.column() == kAddress && !r.def.addresses.empty()) return r.def.addresses[0];
      return text(row, index.column());
    case kRowRole:
      // A proxy passes this role through to the source, so the answer is the table's row however
      // the view is sorted or filtered.
      return index.row();
    case Qt::FontRole: {
      // The column is not asked for, so a changed row is bold throughout.
      if (!table_.changed(row)) return {};
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    case Qt::ForegroundRole:
      // Red is for marks on a row without a waiting change: "not kept" alone is red, "changed, out
      // of range" is not.
      if (index.column() == kState && !state(row).isEmpty() && !table_.changed(row))
        return QBrush(QColor(192, 0, 0));
      return {};
    default:
      return {};
  }
}

QString ConstantsModel::text(std::size_t row, int column) const {
  const ConstantTable::Row& r = table_.rows()[row];
  switch (column) {
    case kName:
      return from_cp1252(r.def.name);
    case kKind:
      return from_cp1252(kind_text(r.def));
    case kAddress:
      return addresses(r.def);
    case kValue:
      return r.usable() ? value_text(r.def, table_.current_bytes(row))
                        : "cannot be read: " + from_cp1252(r.error);
    case kDefault:
      return r.usable() ? value_text(r.def, r.def.defaults) : QString();
    case kLimits:
      return QString::fromStdString(format_limits(r.def));
    case kState:
      return state(row);
    default:
      return {};
  }
}

QString ConstantsModel::state(std::size_t row) const {
  const ConstantTable::Row& r = table_.rows()[row];
  if (!r.usable()) return {};
  QStringList marks;
  if (table_.changed(row)) marks << "changed";
  // The marks are independent and keep this order, as in "changed, not kept".
  if (not_kept(row)) marks << "not kept";
  if (out_of_range(r.def, table_.current_bytes(row))) marks << "out of range";
  return marks.join(", ");
}

bool ConstantsModel::not_kept(std::size_t row) const {
  // One address that was not kept marks the whole constant, even if its other bytes were.
  for (int16_t a : table_.rows()[row].def.addresses)
    if (not_kept_.count(a)) return true;
  return false;
}

void ConstantsModel::change(std::size_t row, const ConstantValue& value) {
  table_.change(row, value);
  // Constants that share a byte change with it.
  emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, kColumns - 1));
}

void ConstantsModel::reset_to_default(const std::vector<std::size_t>& rows) {
  // The table takes all the defaults first, then one signal covers them and the rows sharing their
  // bytes.
  for (std::size_t row : rows) table_.reset_to_default(row);
  emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

void ConstantsModel::row_read(std::size_t row) {
  // Marks belong to addresses, so another row that shares one of these loses that mark too. An
  // unknown row makes at() throw.
  for (int16_t a : table_.rows().at(row).def.addresses) not_kept_.erase(a);
  emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

void ConstantsModel::refreshed(std::set<int16_t> not_kept) {
  // The new set replaces the old marks; the default empty set clears them.
  not_kept_ = std::move(not_kept);
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

}  // namespace vantrel
