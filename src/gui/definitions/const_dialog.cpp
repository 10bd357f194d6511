#include "gui/definitions/const_dialog.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/definitions/const_file.h"
#include "gui/editors/editors.h"
#include "gui/widgets/shown_text.h"
#include "gui/widgets/twips.h"

namespace vantrel {

ConstDialog::ConstDialog(const UnitContext& context, QWidget* parent, EditorOpener opener)
    : QDialog(parent), context_(context), opener_(opener ? opener : open_editor) {
  setObjectName("const_dialog");
  setWindowTitle("Modify Constants");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(twips_x(4800), twips_y(3720));

  Frame1 = new QGroupBox("Select constant to modify", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 120, 4560, 3480);
  auto* list = new ConstantList(Frame1);
  List1 = list;
  List1->setObjectName("List1");
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  List1->setSortingEnabled(false);
  place(List1, 240, 360, 4080, 2880);

  const Definitions& defs = context_.defs;
  for (int i = 0; i < defs.function_count; ++i) List1->addItem(from_cp1252(defs.function_names[i]));
  connect(list, &ConstantList::chosen, this, &ConstDialog::choose);
}

ConstantList::ConstantList(QWidget* parent) : QListWidget(parent) {
  // A selection moved by the keys chooses at once; the one a mouse press
  // makes waits for the release.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!mouse_down_) choose_selected();
  });
}

void ConstantList::choose_selected() {
  const auto selected = selectedItems();
  if (!selected.isEmpty()) emit chosen(row(selected.first()));
}

void ConstantList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool confirm = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  const bool step = key == Qt::Key_Up || key == Qt::Key_Down;
  if ((confirm || step) && count() > 0 && selectedItems().isEmpty()) {
    // Nothing chosen yet: the first key takes the current entry (the first
    // one in a window just opened) rather than stepping past it.
    setCurrentRow(currentRow() < 0 ? 0 : currentRow(), QItemSelectionModel::ClearAndSelect);
    event->accept();
  } else if (confirm) {
    choose_selected();
    event->accept();
  } else {
    QListWidget::keyPressEvent(event);
  }
}

// Only the left button chooses; the others neither select nor open.
void ConstantList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  mouse_down_ = true;
  QListWidget::mousePressEvent(event);
}

void ConstantList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  QListWidget::mouseReleaseEvent(event);
  if (!mouse_down_) return;
  mouse_down_ = false;
  choose_selected();
}

void ConstDialog::choose(int row) {
  const Definitions& defs = context_.defs;
  if (row < 0 || row >= defs.function_count) return;
  // Exact, case-sensitive comparisons; any other type opens nothing.
  if (const EditorKindInfo* kind = find_editor_kind(defs.function_types[std::size_t(row)]))
    opener_(*kind, context_, row, this);
}

}  // namespace vantrel
