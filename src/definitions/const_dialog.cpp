#include "definitions/const_dialog.h"

#include <QEvent>
#include <QGroupBox>
#include <QListWidget>

#include "common/text.h"
#include "definitions/const_file.h"
#include "editors/editors.h"
#include "shell/twips.h"

namespace vantrel {
namespace {

// The type keywords that have an editor, in the order they are tried.
constexpr const char* kEditorTypes[] = {"D8LR", "D8SL1", "D8SL2", "D8P1"};

}  // namespace

const_dialog::const_dialog(QWidget* parent, EditorOpener opener)
    : QDialog(parent), opener_(opener ? opener : open_editor) {
  setObjectName("const_dialog");
  setWindowTitle("Modify Constants");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(twips_x(4800), twips_y(3720));

  Frame1 = new QGroupBox("Select constant to modify", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 120, 4560, 3480);
  List1 = new QListWidget(Frame1);
  List1->setObjectName("List1");
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  List1->setSortingEnabled(false);
  place(List1, 240, 360, 4080, 2880);

  const Definitions& defs = definitions();
  for (int i = 0; i < defs.function_count; ++i)
    List1->addItem(QString::fromStdString(cp1252_to_utf8(defs.function_names[i])));

  // A mouse click chooses on release, also the entry already selected; a
  // selection moved by the keys chooses at once. The selection a mouse press
  // makes is left to the click that follows.
  List1->viewport()->installEventFilter(this);
  connect(List1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(List1->row(item)); });
  connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
    const auto selected = List1->selectedItems();
    if (!mouse_down_ && !selected.isEmpty()) choose(List1->row(selected.first()));
  });
}

bool const_dialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List1->viewport()) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
      mouse_down_ = true;
    else if (event->type() == QEvent::MouseButtonRelease)
      mouse_down_ = false;
  }
  return QDialog::eventFilter(watched, event);
}

void const_dialog::choose(int row) {
  Definitions& defs = definitions();
  if (row < 0 || row >= defs.function_count) return;
  defs.selected_function = static_cast<int16_t>(row);
  // Exact, case-sensitive comparisons; any other type opens nothing.
  const std::string type = defs.function_types[static_cast<std::size_t>(row)];
  for (const char* known : kEditorTypes) {
    if (type == known) {
      opener_(type, this);
      return;
    }
  }
}

}  // namespace vantrel
