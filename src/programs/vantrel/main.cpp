// The window program: start-up, then the main window's event loop.

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "core/comm/usb_driver.h"
#include "core/common/app_paths.h"
#include "core/common/text.h"
#include "core/program/program.h"
#include "gui/constants/all_constants_window.h"
#include "gui/main/gui_handlers.h"
#include "gui/main/mdi_form_main.h"
#include "gui/widgets/file_names.h"
#include "gui/widgets/program_icon.h"
#include "gui/widgets/twips.h"

namespace {

constexpr const char* kUsageText =
    "usage: vantrel [OPTION] [FILE.cst]\n"
    "\n"
    "The window program of the Vantrel MRZ-3 service tools. It opens the attached\n"
    "unit (with several attached, it asks which one) and shows the main window.\n"
    "\n"
    "options:\n"
    "  --test-panel          open the hardware test panel next to the main window\n"
    "  --constants-file FILE open the constants file FILE in the All Constants table\n"
    "                        with the definitions of its application (those beside\n"
    "                        the program that give it), without a unit; Save and\n"
    "                        Save As write the file; a FILE named alone is opened the\n"
    "                        same way (a double click on a .cst file)\n"
    "  --definitions FILE.def\n"
    "                        with a constants file: the definitions of its\n"
    "                        application, named outright\n"
    "  --help                print this text and end\n"
    "\n"
    "The USB driver library is the one VANTREL_USB_LIBRARY names (a path or a library\n"
    "name), else the vendor's library. To work without a unit, name the simulated\n"
    "unit: VANTREL_USB_LIBRARY=%s\n"
    "The command-line tool vantrelctl does the same work (vantrelctl --help).\n";

}  // namespace

int main(int argc, char** argv) {
  vantrel::restrict_library_search();
  // Before any window: --help needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(kUsageText, vantrel::simulated_unit_library().c_str());
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantrel");
  QApplication::setWindowIcon(vantrel::program_icon());
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], vantrel::kFatalBoxOption) == 0)
    return vantrel::show_only_fatal_box(argv[2], argc == 4 ? argv[3] : "");
  vantrel::install_gui_handlers();
  vantrel::keep_windows_on_screen();

  // Qt has taken its own options (-platform, -style, ...) out of argv.
  bool test_panel = false;
  QString constants_file, definitions_file;
  const QStringList arguments = QCoreApplication::arguments();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--test-panel") == 0) {
      test_panel = true;
    } else if (std::strcmp(argv[i], "--constants-file") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vantrel: --constants-file needs a file (see vantrel --help)\n");
        return 2;
      }
      // The name as the system gave it (on Windows, in full Unicode).
      constants_file = arguments.value(++i);
    } else if (std::strcmp(argv[i], "--definitions") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vantrel: --definitions needs a file (see vantrel --help)\n");
        return 2;
      }
      definitions_file = arguments.value(++i);
    } else if (argv[i][0] != '-' && constants_file.isEmpty()) {
      // The desktop's way of opening a file it was asked to open.
      constants_file = arguments.value(i);
    } else {
      std::fprintf(stderr, "vantrel: unknown option %s (see vantrel --help)\n", argv[i]);
      return 2;
    }
  }

  if (!definitions_file.isEmpty() && constants_file.isEmpty()) {
    std::fprintf(stderr,
                 "vantrel: --definitions goes with a constants file; a unit's definitions are "
                 "its application's\n");
    return 2;
  }
  if (!constants_file.isEmpty()) {
    if (test_panel) {
      std::fprintf(stderr, "vantrel: --constants-file opens no unit for the test panel\n");
      return 2;
    }
    // A file edited without a unit: no driver library is loaded at all.
    vantrel::start_up_without_unit(vantrel::program(), vantrel::program_dir());
    std::string error;
    auto window = vantrel::open_constants_file_window(
        vantrel::path_from_qstring(constants_file), vantrel::program(), error, nullptr,
        definitions_file.isEmpty() ? std::filesystem::path()
                                   : vantrel::path_from_qstring(definitions_file));
    if (!window) {
      std::fprintf(stderr, "vantrel: %s\n", vantrel::cp1252_to_utf8(error).c_str());
      vantrel::show_only_fatal_box(error);
      return 2;
    }
    window->show();
    return app.exec();
  }

  vantrel::bind_usb_driver(vantrel::default_usb_library());
  auto main_window = vantrel::start_program(vantrel::program_dir());
  if (test_panel) main_window->show_test_panel();
  return app.exec();
}
