// The window program: start-up, then the main window's event loop.

#include <QApplication>
#include <cstring>

#include "core/comm/usb_driver.h"
#include "core/common/app_paths.h"
#include "gui/main/gui_handlers.h"
#include "gui/main/mdi_form_main.h"
#include "gui/widgets/program_icon.h"
#include "gui/widgets/twips.h"

int main(int argc, char** argv) {
  vantrel::restrict_library_search();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantrel");
  QApplication::setWindowIcon(vantrel::program_icon());
  if (argc == 3 && std::strcmp(argv[1], vantrel::kFatalBoxOption) == 0)
    return vantrel::show_only_fatal_box(argv[2]);
  vantrel::install_gui_handlers();
  vantrel::keep_windows_on_screen();

  bool test_panel = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--test-panel") == 0) test_panel = true;

  vantrel::bind_usb_driver(vantrel::default_usb_library());
  auto main_window = vantrel::start_program(vantrel::program_dir());
  if (test_panel) main_window->show_test_panel();
  return app.exec();
}
