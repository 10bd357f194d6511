#include "shell/gui_handlers.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "common/fatal.h"
#include "common/message.h"
#include "common/text.h"
#include "version.h"

namespace vantrel {
namespace {

void show_box(QMessageBox::Icon icon, const std::string& message) {
  QMessageBox box(icon, kProgramTitle, QString::fromStdString(cp1252_to_utf8(message)),
                  QMessageBox::Ok, QApplication::activeWindow());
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
