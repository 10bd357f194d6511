/*
 * Asks which of several attached units to work on and returns that unit's device number. The
 * constructor fills a two-column list, makes the first unit that is not held current and ties the
 * OK button to the current row. chosen() is the one test of a valid choice: the button, a double
 * click and the caller all go through it, so they cannot disagree.
 */
#include "gui/main/unit_chooser_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/widgets/shown_text.h"
#include "version.h"

namespace vantrel {
namespace {

// The unit's serial number on one line: control characters would break
// the row or pass for other text.
QString serial_text(const std::string& cp1252) {
  return controls_replaced(from_cp1252(cp1252));
}

// The device number is kept as item data, so chosen() reads an integer and never parses the shown
// text.
constexpr int kNumberRole = Qt::UserRole;

}  // namespace

UnitChooserWindow::UnitChooserWindow(const std::vector<AttachedUnit>& units, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("UnitChooserWindow");
  setWindowTitle(kProgramTitle);
  auto* layout = new QVBoxLayout(this);
  prompt_ =
      new QLabel("More than one Vantrel MRZ-3 unit is attached. Choose the unit to work on:", this);
  prompt_->setObjectName("prompt");
  prompt_->setTextFormat(Qt::PlainText);
  prompt_->setWordWrap(true);
  layout->addWidget(prompt_);

  unit_list_ = new QTreeWidget(this);
  unit_list_->setObjectName("unit_list");
  unit_list_->setColumnCount(2);
  unit_list_->setHeaderLabels({"Device", "Serial number"});
  unit_list_->setRootIsDecorated(false);
  unit_list_->setUniformRowHeights(true);
  unit_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  unit_list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  unit_list_->header()->setStretchLastSection(true);
  // Stays null when every unit is held; then no row is made current here.
  QTreeWidgetItem* first_free = nullptr;
  for (const AttachedUnit& unit : units) {
    auto* item = new QTreeWidgetItem(unit_list_);
    item->setText(0, QString::number(unit.number));
    item->setData(0, kNumberRole, unit.number);
    if (unit.held) {
      item->setText(1, "held by another program");
      // Without these flags the row can be neither selected nor accepted: chosen() tests
      // ItemIsEnabled.
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    } else {
      item->setText(1, serial_text(unit.serial_number));
      if (!first_free) first_free = item;
    }
  }
  layout->addWidget(unit_list_);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons_->setObjectName("buttons");
  buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(unit_list_, &QTreeWidget::currentItemChanged, this, [this] { update_ok(); });
  connect(unit_list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    // The same test as for OK, as a double click would otherwise get past the disabled button.
    if (chosen() >= 0) accept();
  });
  layout->addWidget(buttons_);

  if (first_free) unit_list_->setCurrentItem(first_free);
  // With no free unit setCurrentItem is not called and no signal comes, so the button's first
  // state is set here.
  update_ok();
  unit_list_->setFocus();
  resize(420, 260);
}

int UnitChooserWindow::chosen() const {
  const QTreeWidgetItem* item = unit_list_->currentItem();
  // -1 can stand for no choice only as long as device numbers are not negative; the callers test
  // for >= 0.
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return -1;
  return item->data(0, kNumberRole).toInt();
}

void UnitChooserWindow::update_ok() {
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosen() >= 0);
}

int choose_unit_at_start_up(const std::vector<AttachedUnit>& units) {
  UnitChooserWindow window(units);
  // The number is read while the window and its rows still exist. After Cancel a free row may
  // still be current, so the dialog's result is tested first.
  return window.exec() == QDialog::Accepted ? window.chosen() : -1;
}

}  // namespace vantrel
