/*
 * Runs a modal window that reads the constants from the unit, lists them for filtering and
 * sorting, and collects edits until they are written or reverted. The view works on a proxy over
 * ConstantsModel, which in turn reads the table this window holds, so a view index must be taken
 * back to its table row before the table is asked. Edits reach the model through the delegate, and
 * the model's dataChanged signal keeps the buttons in step. Enter or a double click opens the
 * constant's own editor instead, which writes to the unit directly and thereby overrides a change
 * waiting here. load() fills the table and has to run before the window is of use.
 */
#include "gui/constants/frm_all_constants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <set>

#include "core/program/program.h"
#include "gui/constants/constants_model.h"
#include "gui/constants/value_editors.h"
#include "gui/editors/editor_parts.h"
#include "gui/editors/editors.h"
#include "version.h"

namespace vantrel {
namespace {

// A progress bar for reading the table, shown only once the read has taken
// longer than a moment.
class ReadProgress : public LogSink {
 public:
  // The clock starts with the object, so it should be made right before the read.
  explicit ReadProgress(QWidget* parent) : parent_(parent) { timer_.start(); }
  void start(const std::string&) override {}
  void update(std::string_view) override {}
  void progress(std::size_t done, std::size_t total) override {
    // At 250 ms with 10 of 100 done nothing appears; at 310 ms with 12 done the bar is made and
    // starts at 12. A read that is just finishing gets no new bar, but an existing one is still
    // moved to its end.
    if (!bar_ && (timer_.elapsed() < kMoment || done >= total)) return;
    if (!bar_) {
      // The null QString leaves out the cancel button, as the read has no way to be stopped from
      // here.
      bar_ = std::make_unique<QProgressDialog>("Reading the constants from the unit…", QString(), 0,
                                               static_cast<int>(total), parent_);
      bar_->setObjectName("Read_Progress");
      bar_->setWindowTitle(kProgramTitle);
      bar_->setWindowModality(Qt::WindowModal);
      // The wait is already over, so the dialog's own delay is switched off.
      bar_->setMinimumDuration(0);
      bar_->show();
    }
    bar_->setValue(static_cast<int>(done));
    // The read holds up the event loop, so the bar is given its chance to paint here. User input
    // stays queued in this call rather than acting on a table that is half read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  static constexpr qint64 kMoment = 300;  // ms
  QWidget* parent_;
  QElapsedTimer timer_;
  std::unique_ptr<QProgressDialog> bar_;
};

QString hex_byte(uint8_t byte) {
  // Two digits at least: 10 becomes 0x0A.
  return QString::asprintf("0x%02X", byte);
}

}  // namespace

ConstantsView::ConstantsView(QWidget* parent) : QTableView(parent) {}

void ConstantsView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // While a cell is being edited, Enter goes to the base class, so it does not open the other
  // editor on top.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state() != EditingState &&
      currentIndex().isValid()) {
    emit opened(currentIndex());
    event->accept();
    return;
  }
  // F2 edits the row's value from whichever cell of the row is current.
  if (key == Qt::Key_F2 && state() != EditingState && currentIndex().isValid())
    setCurrentIndex(currentIndex().siblingAtColumn(ConstantsModel::kValue));
  // F2 comes through here as well: the base class starts the edit in the cell that is current by
  // now, provided its flags allow editing.
  QTableView::keyPressEvent(event);
}

// Without an opener given, open_editor is used; a caller may pass another to decide what opening a
// constant does.
frmAllConstants::frmAllConstants(const UnitContext& context, QWidget* parent, EditorOpener opener)
    : QDialog(parent), context_(context), opener_(opener ? opener : open_editor) {
  setObjectName("frmAllConstants");
  setWindowTitle("All Constants");
  resize(1180, 440);

  Filter_Text = new QLineEdit(this);
  Filter_Text->setObjectName("Filter_Text");
  Filter_Text->setPlaceholderText("Filter by name");
  Filter_Text->setClearButtonEnabled(true);
  auto* filter_label = new QLabel("&Filter:", this);
  filter_label->setBuddy(Filter_Text);

  model_ = new ConstantsModel(table_, this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  // Sorting asks for this role instead of the shown text, which puts addresses in numeric order.
  proxy_->setSortRole(ConstantsModel::kSortRole);
  proxy_->setFilterKeyColumn(ConstantsModel::kName);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

  Table = new ConstantsView(this);
  Table->setObjectName("Table");
  Table->setModel(proxy_);
  // The delegate gets the source model, not the proxy, because it changes table rows by their own
  // number.
  Table->setItemDelegateForColumn(ConstantsModel::kValue,
                                  new ValueDelegate(*model_, context.prog.app_dir, this));
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Double click is left out of the triggers, since it opens the constant's own editor.
  Table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  Table->setSortingEnabled(true);
  // This has to follow setSortingEnabled(), which sorts at once by the header's current section.
  Table->sortByColumn(-1, Qt::AscendingOrder);  // file order until a column is chosen
  Table->verticalHeader()->hide();
  Table->horizontalHeader()->setStretchLastSection(true);
  Table->setWordWrap(false);
  Table->setTabKeyNavigation(false);  // Tab goes on to the buttons; the arrows move in the table

  Write_Button = make_button(this, "Write_Button", "&Write changes");
  Revert_Button = make_button(this, "Revert_Button", "&Revert");
  Status_Label = new QLabel(this);
  Status_Label->setObjectName("Status_Label");
  // Names and values appear literally, even if they hold characters that look like markup.
  Status_Label->setTextFormat(Qt::PlainText);
  Status_Label->setWordWrap(true);

  auto* top = new QHBoxLayout;
  top->addWidget(filter_label);
  top->addWidget(Filter_Text, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Status_Label, 1);
  bottom->addWidget(Write_Button);
  bottom->addWidget(Revert_Button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Table, 1);
  layout->addLayout(bottom);
  setTabOrder(Filter_Text, Table);
  setTabOrder(Table, Write_Button);
  setTabOrder(Write_Button, Revert_Button);

  connect(Filter_Text, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text is matched as typed, anywhere in the name and regardless of case; no character acts
    // as a wildcard.
    proxy_->setFilterFixedString(text);
    // The keys go on from the first row shown when the current one went.
    if (!Table->currentIndex().isValid() && proxy_->rowCount() > 0)
      Table->setCurrentIndex(proxy_->index(0, ConstantsModel::kName));
  });
  connect(Table, &ConstantsView::opened, this, &frmAllConstants::open_classic);
  connect(Table, &QTableView::doubleClicked, this, &frmAllConstants::open_classic);
  connect(Write_Button, &QPushButton::clicked, this, &frmAllConstants::write_clicked);
  connect(Revert_Button, &QPushButton::clicked, this, &frmAllConstants::revert_clicked);
  connect(model_, &QAbstractItemModel::dataChanged, this, &frmAllConstants::update_buttons);
  update_buttons();
}

frmAllConstants::~frmAllConstants() = default;

void frmAllConstants::load() {
  // The read fills the table beneath the proxy without any signal of its own. This pair around it
  // makes the proxy map the rows anew, and refreshed() then clears old marks and announces the
  // contents.
  model_->layoutAboutToBeChanged();
  {
    // The inner block removes the bar as soon as the read ends. Its parent is the calling window
    // where there is one, since this window is not yet on screen when show_all_constants() loads
    // it.
    ReadProgress progress(parentWidget() ? parentWidget() : this);
    table_.read(context_.defs, context_.conn, progress);
  }
  model_->layoutChanged();
  model_->refreshed();
  // Each column as wide as its texts, the long ones (the bits' names) cut
  // short so that the whole row stays in view; they show whole in the editor.
  for (int c = 0; c < ConstantsModel::kState; ++c) {
    Table->resizeColumnToContents(c);
    // With the 16 pixels added below, a name column needing 90 becomes 106, while one needing 230
    // is held at 220. The state column is not sized here, as the last section stretches.
    const int widest = c == ConstantsModel::kValue ? 300 : 220;
    // Room for the bold text of a changed row.
    Table->setColumnWidth(c, std::min(Table->columnWidth(c) + 16, widest));
  }
  if (proxy_->rowCount() > 0) Table->setCurrentIndex(proxy_->index(0, 0));
  update_buttons();
}

void frmAllConstants::write_clicked() {
  if (!table_.has_changes()) return;
  // Counted before the write, while the changes are still waiting in the table.
  const std::size_t count = table_.change_count();
  const std::vector<ByteNotKept> not_kept = table_.write(context_.conn, context_.write_byte);
  std::set<int16_t> marked;
  QStringList lines;
  for (const ByteNotKept& n : not_kept) {
    marked.insert(n.address);
    // Gives for example "address 12 holds 0x00, not 0x05".
    lines << QString("address %1 holds %2, not %3")
                 .arg(n.address)
                 .arg(hex_byte(n.held), hex_byte(n.wanted));
  }
  // The marks of an earlier write are replaced by those of this one, so an address that was kept
  // this time loses its mark.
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
}

void frmAllConstants::revert_clicked() {
  table_.revert();
  // Called without addresses, this also clears the marks of bytes that were not kept.
  model_->refreshed();
  show_status(QString(), false);
  update_buttons();
}

void frmAllConstants::open_classic(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The index comes from the proxy, where row 0 may be row 17 of the table once filtered or
  // sorted. The role answers the same for every column.
  const auto row = static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt());
  const ConstantTable::Row& r = table_.rows().at(row);
  // A type without an editor opens nothing, as in the constant list.
  if (!r.def.kind) return;
  // The editor reads the unit, as it always does; a change waiting here is
  // not in it, and the table says so while it is open.
  const QString name = caption(r.def.name);
  const bool waiting = table_.changed(row);
  // Kept so that the notice about the waiting change can be taken back if the editor closes
  // without writing.
  const QString before = Status_Label->text();
  if (waiting)
    show_status(QString("%1 has a change waiting here (%2); its editor shows what the unit holds "
                        "(%3).")
                    .arg(name, value_text(r.def, table_.current_value(row)),
                         value_text(r.def, editor_value(r.def, table_.stored_bytes(row)))),
                false);
  // The editor writes through this window's writer; whether it wrote tells
  // whether its Write was used.
  bool written = false;
  // A copy, so that the window's own writer stays unwrapped. The wrapper refers to the local flag,
  // so it must not be used after this method returns.
  UnitContext editing = context_;
  editing.write_byte = [&written, write = context_.write_byte](int16_t address, uint8_t value,
                                                               Connection& conn) {
    // Set before the byte is sent, so even a write that fails leads to the row being read again.
    written = true;
    return write(address, value, conn);
  };
  // The flag is tested right after this call, so the opener must not return before its editor is
  // closed.
  opener_(*r.def.kind, editing, r.def.function, this);
  if (!written) {
    if (waiting) show_status(before, false);
    return;
  }
  // The editor's Write replaced the change waiting here: the row shows what
  // the unit holds now.
  table_.revert_row(row);
  // The waiting change is dropped first and the unit read second; row_read() comes last because it
  // announces what the table holds by then. Marks at addresses outside this row stay.
  table_.read_row(row, context_.conn);
  model_->row_read(row);
  show_status(waiting ? QString("%1 was written by its editor; the change that was waiting here "
                                "is dropped.")
                            .arg(name)
                      : QString(),
              false);
  update_buttons();
}

void frmAllConstants::update_buttons() {
  // Some callers run this directly besides the signal, because refreshed() emits nothing for an
  // empty table.
  Write_Button->setEnabled(table_.has_changes());
  Revert_Button->setEnabled(table_.has_changes());
}

// The normal colour is taken from the window's palette, since the label's own may still be red
// from an earlier fault.
void frmAllConstants::show_status(const QString& text, bool fault) {
  Status_Label->setText(text);
  QPalette p = Status_Label->palette();
  p.setColor(QPalette::WindowText,
             fault ? QColor(192, 0, 0) : palette().color(QPalette::WindowText));
  Status_Label->setPalette(p);
}

void show_all_constants(QWidget* parent, const UnitContext& context) {
  frmAllConstants window(context, parent);
  // Reading comes before exec(), so the window appears with its rows and column widths in place;
  // exec() then returns when it is closed.
  window.load();
  window.exec();
}

}  // namespace vantrel
