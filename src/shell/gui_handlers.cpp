#include "shell/gui_handlers.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <cstdlib>

#include "common/fatal.h"
#include "common/message.h"
#include "common/text.h"
#include "version.h"

namespace vantrel {
namespace {

// The window a message concerns, which it is shown over: the modal window in
// front (the selection window while an editor loads), else the active
// window, else the main window (at start-up, before it is activated).
QWidget* message_parent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

void show_box(QMessageBox::Icon icon, const std::string& message) {
  QMessageBox box(icon, kProgramTitle, QString::fromStdString(cp1252_to_utf8(message)),
                  QMessageBox::Ok, message_parent());
  // Messages carry names from the unit and from files: text, never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

[[noreturn]] void fatal_box(const std::string& message) {
  show_box(QMessageBox::Critical, message);
  // Ends at once: no window is asked and the unit is not closed.
  std::_Exit(1);
}

void message_box(const std::string& message) {
  show_box(QMessageBox::Warning, message);
}

}  // namespace

void install_gui_handlers() {
  set_fatal_handler(fatal_box);
  set_message_handler(message_box);
}

}  // namespace vantrel
