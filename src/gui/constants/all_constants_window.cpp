/*
 * Shows a ConstantTable through a model and a filtering proxy, over either the unit or a constants
 * file; a non-null image_ marks the file, and bytes() picks the source. After construction, load()
 * fills the table. Changes gather in table_ until write_changes() or save_to() passes them on, and
 * code that alters table_ directly then has model_ announce it. The view's indexes belong to the
 * proxy, so sorting and filtering shift them; kRowRole gives the table's own row.
 */
#include "gui/constants/all_constants_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <set>

#include "core/program/program.h"
#include "gui/constants/constants_model.h"
#include "gui/constants/value_editors.h"
#include "gui/editors/editor_parts.h"
#include "gui/editors/editors.h"
#include "gui/widgets/file_names.h"
#include "gui/widgets/shown_text.h"
#include "version.h"

namespace vantrel {
namespace {

// A progress bar for reading the table, shown only once the read has taken
// longer than a moment.
class ReadProgress : public LogSink {
 public:
  // The clock starts here, so the object is to be made right before the read it times.
  explicit ReadProgress(QWidget* parent) : parent_(parent) { timer_.start(); }
  void start(const std::string&) override {}
  void update(std::string_view) override {}
  void progress(std::size_t done, std::size_t total) override {
    // A read finished within 300 ms shows no bar, nor does one whose last step is the first to
    // pass that time. Once the bar exists this test no longer holds back a step, so the final one
    // still fills it.
    if (!bar_ && (timer_.elapsed() < kMoment || done >= total)) return;
    if (!bar_) {
      // The null button text leaves out the cancel button: the read cannot be broken off.
      bar_ = std::make_unique<QProgressDialog>("Reading the constants from the unit…", QString(), 0,
                                               static_cast<int>(total), parent_);
      bar_->setObjectName("read_progress");
      bar_->setWindowTitle(kProgramTitle);
      bar_->setWindowModality(Qt::WindowModal);
      // timer_ has already done the waiting, so the dialog's own delay is turned off.
      bar_->setMinimumDuration(0);
      bar_->show();
    }
    bar_->setValue(static_cast<int>(done));
    // Lets the bar paint while the read holds the thread. Keys and clicks stay queued, so none can
    // act on a half-read table.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  static constexpr qint64 kMoment = 300;  // ms
  QWidget* parent_;
  QElapsedTimer timer_;
  std::unique_ptr<QProgressDialog> bar_;
};

QString hex_byte(uint8_t byte) {
  return QString::asprintf("0x%02X", byte);
}

}  // namespace

// The rows whose name holds the filter's text and, when asked, only those
// whose value (changes included) is other than the default.
class ConstantsFilter : public QSortFilterProxyModel {
 public:
  ConstantsFilter(const ConstantTable& table, QObject* parent)
      : QSortFilterProxyModel(parent), table_(table) {}
  void set_changed_only(bool on) {
    changed_only_ = on;
    // The base class knows nothing of this flag and has to be told to test the rows again.
    invalidateRowsFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // `row` counts in the source model, whose rows are the table's, so it needs no mapping. A row
    // must pass both tests to be shown.
    if (changed_only_ && !table_.differs_from_default(static_cast<std::size_t>(row))) return false;
    return QSortFilterProxyModel::filterAcceptsRow(row, parent);
  }

 private:
  const ConstantTable& table_;
  bool changed_only_ = false;
};

ConstantsView::ConstantsView(QWidget* parent) : QTableView(parent) {}

void ConstantsView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state() != EditingState &&
      currentIndex().isValid()) {
    emit opened(currentIndex());
    // An Enter passed on would reach the dialog, which answers it by pressing its default button.
    event->accept();
    return;
  }
  // F2 edits the row's value from whichever cell of the row is current.
  if (key == Qt::Key_F2 && state() != EditingState && currentIndex().isValid())
    setCurrentIndex(currentIndex().siblingAtColumn(ConstantsModel::kValue));
  QTableView::keyPressEvent(event);
}

// image_ stays null here, which marks the unit's window everywhere below. defs_ is a reference to
// the context's definitions, so they must outlive the window.
AllConstantsWindow::AllConstantsWindow(const UnitContext& context, QWidget* parent,
                                       EditorOpener opener)
    : QDialog(parent),
      context_(context),
      unit_bytes_(std::make_unique<UnitBytes>(context.conn, context.write_byte)),
      defs_(context.defs),
      opener_(opener ? opener : open_editor) {
  build(context.prog.app_dir);
}

// Members are initialised in the order they are declared, so file_defs_ must stay declared ahead
// of defs_, which refers to what it owns. opener_ is not set: with a file, open_constant_editor()
// returns before using it.
AllConstantsWindow::AllConstantsWindow(std::unique_ptr<ConstantsImage> image,
                                       std::unique_ptr<Definitions> defs, const Program& prog,
                                       QWidget* parent)
    : QDialog(parent), image_(std::move(image)), file_defs_(std::move(defs)), defs_(*file_defs_) {
  build(prog.app_dir);
}

// Shared by both constructors and run after the members are set, since the buttons shown, the
// shortcut and the title depend on image_. The table is still empty at this point.
void AllConstantsWindow::build(const std::string& app_dir) {
  setObjectName("AllConstantsWindow");
  setWindowTitle("All Constants");
  resize(1180, 440);

  filter_box_ = new QLineEdit(this);
  filter_box_->setObjectName("filter_box");
  filter_box_->setPlaceholderText("Filter by name");
  filter_box_->setClearButtonEnabled(true);
  auto* filter_label = new QLabel("&Filter:", this);
  filter_label->setBuddy(filter_box_);
  changed_box_ = new QCheckBox("&Changed from default", this);
  changed_box_->setObjectName("changed_box");

  // Model and filter both look at table_ itself, so a change made there needs a signal but no
  // copying.
  model_ = new ConstantsModel(table_, this);
  proxy_ = new ConstantsFilter(table_, this);
  proxy_->setSourceModel(model_);
  // Columns are ordered by the data under this role rather than by the displayed text.
  proxy_->setSortRole(ConstantsModel::kSortRole);
  proxy_->setFilterKeyColumn(ConstantsModel::kName);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

  table_view_ = new ConstantsView(this);
  table_view_->setObjectName("table");
  table_view_->setModel(proxy_);
  table_view_->setItemDelegateForColumn(ConstantsModel::kValue,
                                        new ValueDelegate(*model_, app_dir, this));
  table_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows at once for Reset to Default (Shift or Ctrl with the arrows
  // or a click); editing and opening work on the current row.
  table_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A double click is left out as an edit trigger, because it opens the constant instead.
  table_view_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
  // Turning sorting on sorts at once by the header's current column, so the return to file order
  // has to come after it.
  table_view_->setSortingEnabled(true);
  table_view_->sortByColumn(-1, Qt::AscendingOrder);  // file order until a column is chosen
  table_view_->verticalHeader()->hide();
  table_view_->horizontalHeader()->setStretchLastSection(true);
  table_view_->setWordWrap(false);
  table_view_->setTabKeyNavigation(
      false);  // Tab goes on to the buttons; the arrows move in the table

  reset_button_ = make_button(this, "reset_button", "Reset to &Default");
  write_button_ = make_button(this, "write_button", "&Write changes");
  save_button_ = make_button(this, "save_button", "&Save");
  save_as_button_ = make_button(this, "save_as_button", "Save &As…");
  // The unit's table is written to the unit, the file's saved to a file.
  write_button_->setVisible(!image_);
  save_button_->setVisible(image_ != nullptr);
  save_as_button_->setVisible(image_ != nullptr);
  revert_button_ = make_button(this, "revert_button", "&Revert");
  status_label_ = new QLabel(this);
  status_label_->setObjectName("status_label");
  // Names and paths are shown as they are, even if they hold characters that would pass for
  // markup.
  status_label_->setTextFormat(Qt::PlainText);
  status_label_->setWordWrap(true);

  auto* top = new QHBoxLayout;
  top->addWidget(filter_label);
  top->addWidget(filter_box_, 1);
  top->addWidget(changed_box_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_label_, 1);
  bottom->addWidget(reset_button_);
  bottom->addWidget(write_button_);
  bottom->addWidget(save_button_);
  bottom->addWidget(save_as_button_);
  bottom->addWidget(revert_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_view_, 1);
  layout->addLayout(bottom);
  setTabOrder(filter_box_, changed_box_);
  setTabOrder(changed_box_, table_view_);
  setTabOrder(table_view_, reset_button_);
  setTabOrder(reset_button_, write_button_);
  setTabOrder(write_button_, save_button_);
  setTabOrder(save_button_, save_as_button_);
  setTabOrder(save_as_button_, revert_button_);

  // The keys go on from the first row shown when the current one went.
  const auto keep_current = [this] {
    // With no row left the current index stays invalid, which the key handler and
    // open_constant_editor() both check for.
    if (!table_view_->currentIndex().isValid() && proxy_->rowCount() > 0)
      table_view_->setCurrentIndex(proxy_->index(0, ConstantsModel::kName));
    update_buttons();
  };
  // keep_current is copied into the slot, as the local one ends with build().
  connect(filter_box_, &QLineEdit::textChanged, this, [this, keep_current](const QString& text) {
    proxy_->setFilterFixedString(text);
    keep_current();
  });
  connect(changed_box_, &QCheckBox::toggled, this, [this, keep_current](bool on) {
    proxy_->set_changed_only(on);
    keep_current();
  });
  // Setting a model gives the view a new selection model, so this connection must come after
  // setModel().
  connect(table_view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &AllConstantsWindow::update_buttons);
  connect(table_view_, &ConstantsView::opened, this, &AllConstantsWindow::open_constant_editor);
  connect(table_view_, &QTableView::doubleClicked, this, &AllConstantsWindow::open_constant_editor);
  const std::pair<QPushButton*, void (AllConstantsWindow::*)()> buttons[] = {
      {reset_button_, &AllConstantsWindow::reset_clicked},
      {write_button_, &AllConstantsWindow::write_clicked},
      {save_button_, &AllConstantsWindow::save_clicked},
      {save_as_button_, &AllConstantsWindow::save_as_clicked},
      {revert_button_, &AllConstantsWindow::revert_clicked}};
  for (const auto& [button, clicked] : buttons)
    connect(button, &QPushButton::clicked, this, clicked);
  // A value edited in place reaches the buttons this way.
  connect(model_, &QAbstractItemModel::dataChanged, this, &AllConstantsWindow::update_buttons);
  if (image_) {
    // The shortcut calls the slot directly, not through the button, so it saves even while the
    // button is disabled.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &AllConstantsWindow::save_clicked);
    show_file_name();
  }
  update_buttons();
}

// The one place that chooses the source, used for the first read, for write_changes() and for
// rereading a row after its editor wrote.
ConstantBytes& AllConstantsWindow::bytes() {
  if (image_) return *image_;
  return *unit_bytes_;
}

void AllConstantsWindow::show_file_name() {
  // Qt replaces "[*]" with its modified mark while setWindowModified() is on; update_buttons()
  // switches it. Needs image_.
  setWindowTitle(qstring_from_file_path(image_->path().filename()) + "[*] - All Constants");
}

AllConstantsWindow::~AllConstantsWindow() = default;

void AllConstantsWindow::load() {
  // The rows are replaced between the two layout signals, so that the proxy and the view rebuild
  // what they remember of them afterwards.
  model_->layoutAboutToBeChanged();
  {
    // show_all_constants() loads before this window is shown, so the bar goes over the parent when
    // there is one. The block's end removes the bar before the view is rebuilt.
    ReadProgress progress(parentWidget() ? parentWidget() : this);
    table_.read(defs_, bytes(), progress);
  }
  model_->layoutChanged();
  model_->refreshed();
  // Each column as wide as its texts, the long ones (the bits' names) cut
  // short so that the whole row stays in view; they show whole in the editor.
  for (int c = 0; c < ConstantsModel::kState; ++c) {
    table_view_->resizeColumnToContents(c);
    // With the 16 pixels added, a name column of 190 becomes 206, while one of 210 is held at 220.
    const int widest = c == ConstantsModel::kValue ? 300 : 220;
    // Room for the bold text of a changed row.
    table_view_->setColumnWidth(c, std::min(table_view_->columnWidth(c) + 16, widest));
  }
  if (proxy_->rowCount() > 0) table_view_->setCurrentIndex(proxy_->index(0, 0));
  update_buttons();
}

void AllConstantsWindow::write_clicked() {
  write_changes();
}

bool AllConstantsWindow::write_changes() {
  // Nothing to write counts as success.
  if (!table_.has_changes()) return true;
  // Counted before the write, since the message tells how many changes were waiting.
  const std::size_t count = table_.change_count();
  const std::vector<ByteNotKept> not_kept = table_.write(bytes());
  std::set<int16_t> marked;
  QStringList lines;
  for (const ByteNotKept& n : not_kept) {
    marked.insert(n.address);
    // One part of the message for each byte, such as "address 5 holds 0x10, not 0x20". The same
    // addresses go to the model with the refresh.
    lines << QString("address %1 holds %2, not %3")
                 .arg(n.address)
                 .arg(hex_byte(n.held), hex_byte(n.wanted));
  }
  model_->refreshed(marked);
  if (not_kept.empty())
    show_status(QString("%1 byte%2 written.").arg(count).arg(count == 1 ? "" : "s"), false);
  else
    show_status(QString("The unit did not keep %1 byte%2: ")
                        .arg(not_kept.size())
                        .arg(not_kept.size() == 1 ? "" : "s") +
                    lines.join("; ") + ".",
                true);
  update_buttons();
  return not_kept.empty();
}

// True when the file was written. The title and the message take the path from image_ after the
// save.
bool AllConstantsWindow::save_to(const std::filesystem::path& path) {
  // The changes go into the file's text, which is then written whole.
  table_.write(*image_);
  model_->refreshed();
  std::string error;
  const bool saved = image_->save(path, error);
  if (saved) {
    show_file_name();
    show_status(QString("Saved to %1.").arg(qstring_from_file_path(image_->path())), false);
  } else {
    show_status(from_cp1252(error), true);
  }
  update_buttons();
  return saved;
}

void AllConstantsWindow::save_clicked() {
  save_to(image_->path());
}

void AllConstantsWindow::save_as_clicked() {
  const QString name =
      ask_for_file(this, FileDialogKind::save, qstring_from_file_path(image_->path().parent_path()),
                   "Constant files (*.cst)");
  // A cancelled dialog gives an empty name, and nothing is saved.
  if (!name.isEmpty()) save_to(path_from_qstring(name));
}

bool AllConstantsWindow::has_unwritten_changes() const {
  // A file has two stages: changes still in table_, and bytes save_to() has put into image_ whose
  // saving then failed. Both must count, or closing would lose the second without a question.
  return table_.has_changes() || (image_ && image_->modified());
}

// QDialog sends both Escape and the window's close button here, so one question covers both.
// Returning without calling the base keeps the window open.
void AllConstantsWindow::reject() {
  if (has_unwritten_changes()) {
    QMessageBox box(QMessageBox::Question, kProgramTitle, QString(),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName("unwritten_question");
    box.setTextFormat(Qt::PlainText);
    if (image_) {
      box.setText(QString("The changes to %1 are not saved. Save them before closing?")
                      .arg(qstring_from_file_path(image_->path().filename())));
    } else {
      const std::size_t count = table_.change_count();
      // Reads "1 changed byte is not yet written" or "3 changed bytes are not yet written".
      box.setText(QString("%1 changed byte%2 not yet written to the unit. Write them before "
                          "closing?")
                      .arg(count)
                      .arg(count == 1 ? " is" : "s are"));
      // The new text leaves the button's identity alone, so the answer is still QMessageBox::Save
      // for unit and file alike.
      box.button(QMessageBox::Save)->setText("&Write");
    }
    box.button(QMessageBox::Discard)->setText("&Drop Changes");
    // Nothing is written or dropped by a key pressed in haste.
    box.setDefaultButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel) return;
    // A write the unit did not wholly keep, or a save that failed, stays
    // open with its message.
    if (answer == QMessageBox::Save && !(image_ ? save_to(image_->path()) : write_changes()))
      return;
  }
  // Reached with nothing waiting, with the changes dropped, or after a write or save that
  // succeeded.
  QDialog::reject();
}

void AllConstantsWindow::revert_clicked() {
  table_.revert();
  model_->refreshed();
  // An earlier message may speak of changes that are now gone.
  show_status(QString(), false);
  update_buttons();
}

void AllConstantsWindow::reset_clicked() {
  std::vector<std::size_t> rows;
  // The table's rows are gathered before the reset, because rows set to their defaults can fall
  // out of the filter and alter the selection being walked.
  for (const QModelIndex& index : table_view_->selectionModel()->selectedRows())
    rows.push_back(static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt()));
  if (rows.empty()) return;
  model_->reset_to_default(rows);
  update_buttons();
}

void AllConstantsWindow::open_constant_editor(const QModelIndex& index) {
  if (!index.isValid()) return;
  // A file has no unit for an editor to read and write: its value is
  // edited in place.
  if (image_) {
    // The view needs an index of its own proxy, and a sibling stays within it. Whichever cell was
    // chosen, the value is edited.
    table_view_->edit(index.siblingAtColumn(ConstantsModel::kValue));
    return;
  }
  const auto row = static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt());
  const ConstantTable::Row& r = table_.rows().at(row);
  // A type without an editor opens nothing, as in the constant list.
  if (!r.def.kind) return;
  // The editor reads the unit, as it always does; a change waiting here is
  // not in it, and the table says so while it is open.
  const QString name = from_cp1252(r.def.name);
  // Asked before the editor opens, because revert_row() below drops the change. The old message is
  // kept for the case that the editor closes without writing.
  const bool waiting = table_.changed(row);
  const QString before = status_label_->text();
  if (waiting)
    show_status(QString("%1 has a change waiting here (%2); its editor shows what the unit holds "
                        "(%3).")
                    .arg(name, value_text(r.def, table_.current_bytes(row)),
                         value_text(r.def, editor_value(r.def, table_.stored_bytes(row)))),
                false);
  // The editor writes through this window's writer; whether it wrote tells
  // whether its Write was used.
  bool written = false;
  // The writer is wrapped in a copy, so context_ keeps its plain one for the next editor.
  UnitContext editing = *context_;
  // `written` is captured by reference and read right after opener_ returns, so this relies on the
  // editor being closed by then.
  editing.write_byte = [&written, write = context_->write_byte](int16_t address, uint8_t value,
                                                                Connection& conn) {
    // Set before the write is tried: even a write that fails makes the row be read again.
    written = true;
    return write(address, value, conn);
  };
  opener_(*r.def.kind, editing, r.def.function, this);
  if (!written) {
    if (waiting) show_status(before, false);
    return;
  }
  // The editor's Write replaced the change waiting here: the row shows what
  // the unit holds now.
  table_.revert_row(row);
  table_.read_row(row, bytes());
  model_->row_read(row);
  show_status(waiting ? QString("%1 was written by its editor; the change that was waiting here "
                                "is dropped.")
                            .arg(name)
                      : QString(),
              false);
  update_buttons();
}

// To be called after any change to the table or the selection. Reset needs at least one usable row
// among those selected; unusable ones beside it do not disable it.
void AllConstantsWindow::update_buttons() {
  bool usable_selected = false;
  for (const QModelIndex& index : table_view_->selectionModel()->selectedRows())
    usable_selected =
        usable_selected ||
        table_.rows()
            .at(static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt()))
            .usable();
  reset_button_->setEnabled(usable_selected);
  write_button_->setEnabled(table_.has_changes());
  revert_button_->setEnabled(table_.has_changes());
  // Unlike Write and Revert, Save also looks at image_, so it stays available for another try when
  // bytes there are still unsaved.
  save_button_->setEnabled(has_unwritten_changes());
  if (image_) setWindowModified(has_unwritten_changes());
}

void AllConstantsWindow::show_status(const QString& text, bool fault) {
  status_label_->setText(text);
  QPalette p = status_label_->palette();
  // The normal colour comes from the window's palette, as the label's own may still be red from an
  // earlier fault.
  p.setColor(QPalette::WindowText,
             fault ? QColor(192, 0, 0) : palette().color(QPalette::WindowText));
  status_label_->setPalette(p);
}

// The table is read before the window appears, and the window lives until exec() returns.
void show_all_constants(QWidget* parent, const UnitContext& context) {
  AllConstantsWindow window(context, parent);
  window.load();
  window.exec();
}

// The window is returned loaded but not shown; showing it is left to the caller, who owns it.
std::unique_ptr<AllConstantsWindow> open_constants_file_window(
    const std::filesystem::path& path, const Program& prog, std::string& error, QWidget* parent,
    const std::filesystem::path& definitions) {
  auto image = std::make_unique<ConstantsImage>();
  auto defs = std::make_unique<Definitions>();
  if (!open_constants_image(path, prog.app_dir, *image, *defs, error, definitions)) return nullptr;
  // The window takes over both objects. They stay where they are on the heap, so its reference to
  // the definitions holds as long as it does.
  auto window =
      std::make_unique<AllConstantsWindow>(std::move(image), std::move(defs), prog, parent);
  window->load();
  return window;
}

}  // namespace vantrel
