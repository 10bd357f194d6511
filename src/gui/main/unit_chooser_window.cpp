#include "gui/main/frm_choose_unit.h"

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

constexpr int kNumberRole = Qt::UserRole;

}  // namespace

FrmChooseUnit::FrmChooseUnit(const std::vector<AttachedUnit>& units, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("frmChooseUnit");
  setWindowTitle(kProgramTitle);
  auto* layout = new QVBoxLayout(this);
  prompt =
      new QLabel("More than one Vantrel MRZ-3 unit is attached. Choose the unit to work on:", this);
  prompt->setObjectName("prompt");
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);

  unit_list = new QTreeWidget(this);
  unit_list->setObjectName("unit_list");
  unit_list->setColumnCount(2);
  unit_list->setHeaderLabels({"Device", "Serial number"});
  unit_list->setRootIsDecorated(false);
  unit_list->setUniformRowHeights(true);
  unit_list->setSelectionMode(QAbstractItemView::SingleSelection);
  unit_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  unit_list->header()->setStretchLastSection(true);
  QTreeWidgetItem* first_free = nullptr;
  for (const AttachedUnit& unit : units) {
    auto* item = new QTreeWidgetItem(unit_list);
    item->setText(0, QString::number(unit.number));
    item->setData(0, kNumberRole, unit.number);
    if (unit.held) {
      item->setText(1, "held by another program");
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    } else {
      item->setText(1, serial_text(unit.serial_number));
      if (!first_free) first_free = item;
    }
  }
  layout->addWidget(unit_list);

  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttons");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(unit_list, &QTreeWidget::currentItemChanged, this, [this] { update_ok(); });
  connect(unit_list, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (chosen() >= 0) accept();
  });
  layout->addWidget(buttons);

  if (first_free) unit_list->setCurrentItem(first_free);
  update_ok();
  unit_list->setFocus();
  resize(420, 260);
}

int FrmChooseUnit::chosen() const {
  const QTreeWidgetItem* item = unit_list->currentItem();
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return -1;
  return item->data(0, kNumberRole).toInt();
}

void FrmChooseUnit::update_ok() {
  buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen() >= 0);
}

int choose_unit_at_start_up(const std::vector<AttachedUnit>& units) {
  FrmChooseUnit window(units);
  return window.exec() == QDialog::Accepted ? window.chosen() : -1;
}

}  // namespace vantrel
