/*
 * Shows how a constants file differs from the unit and loads the differences the user leaves
 * checked. compare_with_file reads and compares, then runs the window modal; the window keeps the
 * differences and the file's text, so a load uses what was reviewed. Table rows follow the order
 * of the differences, constants first and then the bytes outside them, and the methods find a
 * constant by its row number. Check changes drive the buttons through checks_changed, and a load
 * passes its result to show_outcome, which fills the Result column and ends further loading once
 * bytes were written.
 */
#include "gui/record/compare_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/editing/constant_value.h"
#include "gui/constants/constants_model.h"
#include "gui/record/net_operations.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

QString cell_text(std::string_view text) {
  return controls_replaced(from_cp1252(text));
}

std::string hex_byte(uint8_t value) {
  // Two digits and the ending null: 7 gives "07", 133 gives "85".
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// An address as diff-constants prints it: "0101 (257)".
std::string address_shown(long address) {
  return address_text(address) + " (" + std::to_string(address) + ")";
}

// The differing bytes' addresses, and their values on one side: "0102 (258),
// 0103 (259)", "bytes 85 07".
std::string addresses_of(const std::vector<ByteDifference>& bytes) {
  std::string text;
  // The separator goes before each address but the first, so an empty list gives an empty text.
  for (const ByteDifference& d : bytes)
    text += (text.empty() ? "" : ", ") + address_shown(d.address);
  return text;
}
QString values_of(const std::vector<ByteDifference>& bytes, bool unit) {
  std::string text;
  for (const ByteDifference& d : bytes)
    text += (text.empty() ? "" : " ") + hex_byte(unit ? d.unit_value : d.file_value);
  return QString::fromStdString("bytes " + text);
}

// "A, B, C".
QString listed(const QStringList& names) {
  return names.join(", ");
}

// What became of a row, in its Result column.
constexpr const char* kLoaded = "loaded";
constexpr const char* kNotKept = "not kept by the unit";
constexpr const char* kUnchecked = "not applied: unchecked";
constexpr const char* kOutside = "not applied: outside the definitions";
constexpr const char* kNotLoaded = "not loaded";

}  // namespace

// The differences are copied from the result, but the target holds references: the connection and
// the definitions must outlive the window.
CompareWindow::CompareWindow(QWidget* parent, const ReviewTarget& target,
                             const std::string& file_name, std::string text,
                             const ConstantsComparisonResult& result)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      target_(target),
      file_name_(file_name),
      text_(std::move(text)),
      differences_(result.by_constant) {
  setObjectName("CompareWindow");
  setWindowTitle("Compare with File - " + from_cp1252(file_name));
  auto* layout = new QVBoxLayout(this);
  // Bytes outside the definitions count as differences too, so the heading does not claim a match
  // when only such bytes differ.
  const bool any = !differences_.constants.empty() || !differences_.outside.empty();
  auto* heading = new QLabel(
      any ? "Constants of " + from_cp1252(file_name) +
                " that differ from the unit. Nothing is written until Load Checked, which "
                "writes the checked constants only:"
          : "The unit holds every byte of " + from_cp1252(file_name) + " that was compared.",
      this);
  heading->setObjectName("heading");
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  if (!result.note.empty()) {
    auto* warning = new QLabel(from_cp1252(result.note), this);
    warning->setObjectName("application_note");
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    warning->setPalette(red);
    layout->addWidget(warning);
  }

  table_ = new QTableWidget(0, kColumns, this);
  table_->setObjectName("differences");
  table_->setHorizontalHeaderLabels({"Constant", "Unit", "File", "Bytes", "Result"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnHidden(kResult, true);  // until a load says what became of each row
  // Key presses reach eventFilter before the table, so that Space works from any column.
  table_->installEventFilter(this);
  layout->addWidget(table_, 1);
  // The rows are added before itemChanged is connected below. Otherwise the first new item would
  // call checks_changed while later rows and the buttons do not exist yet.
  add_rows();

  // "2 bytes differ, 20 bytes compared".
  std::string counts = comparison_summary(result.comparison);
  // Puts the summary's lines on one line: the last character, the closing newline, is dropped so
  // that no comma ends the text, and the newlines left become commas. pop_back needs a text that
  // is not empty.
  counts.pop_back();
  std::replace(counts.begin(), counts.end(), '\n', ',');
  // The step of 2 passes the comma and the space just put in after it, so the search goes on
  // behind them.
  for (std::size_t at = 0; (at = counts.find(',', at)) != std::string::npos; at += 2)
    counts.insert(at + 1, " ");
  auto* summary = new QLabel(from_cp1252(counts), this);
  summary->setObjectName("summary");
  summary->setTextFormat(Qt::PlainText);
  layout->addWidget(summary);
  report_ = new QLabel(this);
  report_->setObjectName("report");
  report_->setTextFormat(Qt::PlainText);
  report_->setWordWrap(true);
  report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  report_->hide();
  layout->addWidget(report_);

  auto* buttons = new QHBoxLayout();
  check_all_button_ = make_button(this, "check_all_button", "Check &All");
  check_none_button_ = make_button(this, "check_none_button", "Check &None");
  load_button_ = make_button(this, "load_button", "&Load Checked");
  QPushButton* close_button = make_button(this, "close_button", "Close");
  buttons->addWidget(check_all_button_);
  buttons->addWidget(check_none_button_);
  buttons->addStretch(1);
  buttons->addWidget(load_button_);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
  connect(check_all_button_, &QPushButton::clicked, this, [this] { set_all_checked(true); });
  connect(check_none_button_, &QPushButton::clicked, this, [this] { set_all_checked(false); });
  connect(load_button_, &QPushButton::clicked, this, &CompareWindow::load_checked);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  connect(table_, &QTableWidget::itemChanged, this, &CompareWindow::checks_changed);
  // Sets the buttons' first state, as no signal came while the rows were added.
  checks_changed();

  table_->resizeColumnsToContents();
  resize(600, 380);
  if (table_->rowCount() > 0) {
    table_->setCurrentCell(0, kConstant);
    table_->setFocus();
  }
}

// Once laid out for its first showing, the window widens to show every
// column, and stays over the window it came from, wholly on the screen with
// room for the title bar above it.
void CompareWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Later showings leave the window where the user put it.
  if (placed_) return;
  placed_ = true;
  // Widened before it is placed, so the centring and the limits below work with the final width.
  if (const int wanted = width_for_columns(); wanted > width()) resize(wanted, height());
  const QScreen* on = screen();
  if (!on) return;
  const QRect room = on->availableGeometry();
  QRect placed(pos(), frameGeometry().size());
  if (const QWidget* from = parentWidget())
    placed.moveCenter(from->window()->frameGeometry().center());
  const int left = room.left(), top = room.top() + 30;
  // On a screen 1920 wide starting at 0, a window 600 wide may have its left edge from 0 to 1320.
  // QRect's right() is the last column inside, 1919, hence the + 1. A window wider than the screen
  // would give an upper limit below the lower one, which std::clamp does not allow; std::max then
  // holds it at the left edge. The top is treated alike.
  placed.moveLeft(
      std::clamp(placed.left(), left, std::max(left, room.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), top, std::max(top, room.bottom() + 1 - placed.height())));
  move(placed.topLeft());
}

// Constants come first, in the order of differences_.constants, then the outside bytes.
// load_checked and show_outcome use the row number as an index into these lists, so the table must
// not be sorted or have rows put in between.
void CompareWindow::add_rows() {
  const auto add = [this](const QString& name, const QString& unit, const QString& file,
                          const QString& bytes) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    // Every column gets an item, the Result column an empty one, so that show_outcome can set its
    // text without testing for null.
    const QString texts[kColumns] = {name, unit, file, bytes, {}};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(texts[column]);
      // No check box by default; only the constants' rows get one below.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      table_->setItem(row, column, item);
    }
    return table_->item(row, kConstant);
  };
  for (const ConstantDifference& c : differences_.constants) {
    // Each value as the table of all constants shows it.
    ConstantDefinition def;
    std::string error;
    // The editors' form needs both the constant's full bytes and a readable definition; def holds
    // nothing usable unless this is true. Otherwise both sides show just the differing bytes in
    // hex, such as "bytes 85 07".
    const bool whole =
        !c.unit_bytes.empty() && read_constant_definition(target_.defs, c.function, def, error);
    QTableWidgetItem* item =
        add(cell_text(c.name), whole ? value_text(def, c.unit_bytes) : values_of(c.bytes, true),
            whole ? value_text(def, c.file_bytes) : values_of(c.bytes, false),
            cell_text(addresses_of(c.bytes)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    if (!whole)
      item->setToolTip(
          "The file holds only some of this constant's bytes: their values are shown.");
  }
  // No constant holds these: shown, never loaded.
  for (const ByteDifference& d : differences_.outside) {
    // These rows get no check state and no checkable flag, so Space does nothing on them.
    QTableWidgetItem* item =
        add("(outside any constant)", QString::fromStdString(hex_byte(d.unit_value)),
            QString::fromStdString(hex_byte(d.file_value)),
            QString::fromStdString(address_shown(d.address)));
    item->setToolTip("No constant of the definitions holds this byte: it is not loaded.");
  }
}

bool CompareWindow::eventFilter(QObject* watched, QEvent* event) {
  // Space checks or unchecks the current row, whichever cell is current.
  if (watched == table_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    // With no current row the number is -1 and item() gives null, which the next test catches.
    QTableWidgetItem* item = table_->item(table_->currentRow(), kConstant);
    if (item && (item->flags() & Qt::ItemIsUserCheckable))
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // Space ends here even on a row without a check box. Passed on, the table would handle it as
    // well and could toggle the box a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CompareWindow::set_all_checked(bool checked) {
  // Stops at the last constant, so the outside rows do not gain a check box. Each box that changes
  // sends itemChanged, so the buttons follow without a call here.
  for (int row = 0; row < static_cast<int>(differences_.constants.size()); ++row)
    table_->item(row, kConstant)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Runs on any item change, the Result texts and flags included. It must not change an item itself,
// or it would call itself again.
void CompareWindow::checks_changed() {
  bool any = false;
  for (int row = 0; row < static_cast<int>(differences_.constants.size()); ++row)
    any = any || table_->item(row, kConstant)->checkState() == Qt::Checked;
  const bool rows = !differences_.constants.empty() && !loaded_;
  // After a load that wrote bytes all three buttons stay off, whatever is checked.
  load_button_->setEnabled(any && !loaded_);
  check_all_button_->setEnabled(rows);
  check_none_button_->setEnabled(rows);
}

// Notes the state of every constant's box before the load, then loads the chosen ones. The outcome
// is shown from these notes, one for each constant and in row order.
void CompareWindow::load_checked() {
  std::vector<ConstantDifference> chosen;
  std::vector<bool> checked;
  for (std::size_t row = 0; row < differences_.constants.size(); ++row) {
    checked.push_back(table_->item(static_cast<int>(row), kConstant)->checkState() == Qt::Checked);
    if (checked.back()) chosen.push_back(differences_.constants[row]);
  }
  if (chosen.empty() || loaded_) return;
  ConstantsLoadRequest request;
  request.area = target_.area;
  request.address_limit = target_.address_limit;
  // The request is narrowed to the chosen differences, although the whole file's text is handed
  // over below.
  request.selection = select_differences(target_.defs, chosen);
  request.verify_with = &target_.defs;
  const ConstantsLoadResult result =
      load_reviewed_constants(this, file_name_, text_, request, target_.log(), target_.conn);
  show_outcome(result, checked);
  // The result is here: in front of the log the load showed, and active.
  raise();
  activateWindow();
}

// Turns the load's result into a text for each row and a report below the table. `checked` must
// have one entry for each constant, in row order.
void CompareWindow::show_outcome(const ConstantsLoadResult& result,
                                 const std::vector<bool>& checked) {
  // Refused (another application's file), or no backup: nothing was written.
  const bool written = result.refusal.empty() && result.net.backup_error.empty() &&
                       !result.load.refused && result.load.bytes > 0;
  if (written) {
    // Loaded once: what the table shows of the unit is no longer so.
    loaded_ = true;
    for (int row = 0; row < table_->rowCount(); ++row)
      if (QTableWidgetItem* item = table_->item(row, kConstant))
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  }
  QStringList loaded, not_kept, unchecked, not_applied;
  // The tests run in order: an unchecked row says so even when nothing was written, and the read
  // back counts only for rows that were written.
  for (std::size_t row = 0; row < differences_.constants.size(); ++row) {
    const ConstantDifference& c = differences_.constants[row];
    const QString name = cell_text(c.name);
    const char* outcome = kLoaded;
    if (!checked[row]) {
      outcome = kUnchecked;
      unchecked << name;
    } else if (!written) {
      outcome = kNotLoaded;
    } else if (std::any_of(c.addresses.begin(), c.addresses.end(), [&](int16_t a) {
                 return std::find(result.read_back.not_kept.begin(),
                                  result.read_back.not_kept.end(),
                                  a) != result.read_back.not_kept.end();
               })) {
      outcome = kNotKept;
      not_kept << name;
    } else {
      loaded << name;
    }
    table_->item(static_cast<int>(row), kResult)->setText(outcome);
  }
  // Outside bytes follow the constants: with 3 constants the first of them is in row 3.
  for (std::size_t i = 0; i < differences_.outside.size(); ++i)
    table_->item(static_cast<int>(differences_.constants.size() + i), kResult)->setText(kOutside);
  if (!unchecked.isEmpty()) not_applied << listed(unchecked) + " (unchecked)";
  if (!differences_.outside.empty())
    not_applied << QString("%1 %2 outside the definitions")
                       .arg(differences_.outside.size())
                       .arg(differences_.outside.size() == 1 ? "byte" : "bytes");

  QStringList report;
  if (!written) {
    // Gives the first reason found. The log is named when the load itself was refused or sent no
    // bytes.
    const std::string why = !result.refusal.empty()            ? result.refusal
                            : !result.net.backup_error.empty() ? result.net.backup_error
                                                               : "see the log.";
    report << "Nothing was loaded: " + from_cp1252(why);
  } else {
    if (!loaded.isEmpty()) report << "Loaded: " + listed(loaded) + ".";
    if (!not_kept.isEmpty())
      report << "Not kept by the unit (read back different: a worn cell?): " + listed(not_kept) +
                    ".";
    if (result.load.errors > 0) report << "The load had errors: see its log.";
  }
  if (!not_applied.isEmpty()) report << "Not applied: " + not_applied.join("; ") + ".";
  report_->setText(report.join('\n'));
  report_->show();
  // Shown before the width is measured, as width_for_columns leaves hidden columns out.
  table_->setColumnHidden(kResult, false);
  table_->resizeColumnToContents(kResult);
  // Wide enough for the new column.
  if (const int wanted = width_for_columns(); wanted > width()) resize(wanted, height());
  checks_changed();
}

// The width that shows every column shown whole, as far as the screen
// allows (its frame included).
int CompareWindow::width_for_columns() const {
  // The window without the table's viewport is what surrounds the columns; a scroll bar's width is
  // added so that it does not cover the last column. A window of 600 with a viewport of 560, a
  // scroll bar of 16 and columns of 700 in all gives 600 - 560 + 16 + 700 = 756.
  int wanted =
      width() - table_->viewport()->width() + table_->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < kColumns; ++column)
    if (!table_->isColumnHidden(column)) wanted += table_->columnWidth(column);
  if (const QScreen* on = screen())
    wanted =
        std::min(wanted, on->availableGeometry().width() - (frameGeometry().width() - width()));
  return wanted;
}

void compare_with_file(QWidget* parent, const std::filesystem::path& path,
                       const ReviewTarget& target) {
  std::string text, error;
  ConstantsParse parse;
  if (!read_constants_file(path, text, parse, error)) {
    show_message(error);
    return;
  }
  // Compared before the text is moved into the window below; the text must not be used here after
  // that.
  const ConstantsComparisonResult result =
      compare_constants_operation(target.conn, parse, target.address_limit, target.defs);
  CompareWindow window(parent, target, display_name(path), std::move(text), result);
  // Returns only when the window closes, so what the target refers to need only last for this
  // call.
  window.exec();
}

}  // namespace vantrel
