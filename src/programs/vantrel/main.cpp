// The window program: start-up, then the main window's event loop.

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Qt's own options, which QApplication takes out of the arguments: those
// followed by a value, those that stand alone, and those given as
// "-style=fusion"; "--style" as well as "-style".
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::string_view kQtOptionsAlone[] = {"reverse", "widgetcount"};
constexpr std::string_view kQtOptionsAssigned[] = {"style", "stylesheet", "qmljsdebugger",
                                                   "dialogs", "fontengine"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How many arguments Qt's own option at `arg` takes up, itself included;
// 0 when it is none of Qt's.
int qt_option_length(std::string_view arg) {
  if (!arg.starts_with('-')) return 0;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  if (const auto equals = arg.find('='); equals != std::string_view::npos)
    return listed(kQtOptionsAssigned, arg.substr(0, equals)) ? 1 : 0;
  if (listed(kQtOptionsWithValue, arg)) return 2;
  return listed(kQtOptionsAlone, arg) ? 1 : 0;
}

struct Options {
  bool test_panel = false;
  std::string constants_file;    // empty: the unit
  std::string definitions_file;  // empty: found by the file's application
  std::string error;             // why the options cannot be taken
};

// The program's options among `args` (the program's name left out), Qt's
// own passed over. Read once before anything needs a display, to refuse
// what is wrong, and again from what QApplication left, for the file's
// name as the system gave it.
Options read_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--test-panel") {
      o.test_panel = true;
    } else if (arg == "--constants-file") {
      if (i + 1 >= args.size())
        o.error = "--constants-file needs a file";
      else
        o.constants_file = args[++i];
    } else if (arg == "--definitions") {
      if (i + 1 >= args.size())
        o.error = "--definitions needs a file";
      else
        o.definitions_file = args[++i];
    } else if (const int length = qt_option_length(arg); length > 0) {
      i += static_cast<std::size_t>(length - 1);
    } else if (!arg.starts_with('-') && o.constants_file.empty()) {
      // The desktop's way of opening a file it was asked to open.
      o.constants_file = arg;
    } else {
      o.error = "unknown option " + arg;
    }
  }
  if (o.error.empty() && o.test_panel && !o.constants_file.empty())
    o.error = "--constants-file opens no unit for the test panel";
  if (o.error.empty() && !o.definitions_file.empty() && o.constants_file.empty())
    o.error =
        "--definitions goes with a constants file; a unit's definitions are its application's";
  return o;
}

// A usage error: the reason, then the usage, on standard error.
int usage_error(const std::string& error) {
  std::fprintf(stderr, "vantrel: %s (see vantrel --help)\n\n", error.c_str());
  std::fprintf(stderr, kUsageText, vantrel::simulated_unit_library().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vantrel::restrict_library_search();
  // Before any window, so that none needs a display: --help, and the
  // options checked.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(kUsageText, vantrel::simulated_unit_library().c_str());
      return 0;
    }
  }
  const bool fatal_box_only =
      (argc == 3 || argc == 4) && std::strcmp(argv[1], vantrel::kFatalBoxOption) == 0;
  if (!fatal_box_only) {
    const Options given = read_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!given.error.empty()) return usage_error(given.error);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantrel");
  QApplication::setWindowIcon(vantrel::program_icon());
  if (fatal_box_only) return vantrel::show_only_fatal_box(argv[2], argc == 4 ? argv[3] : "");
  vantrel::install_gui_handlers();
  vantrel::keep_windows_on_screen();

  // Qt has taken its own options (-platform, -style, ...) out of the
  // arguments; the file's name as the system gave it (on Windows, in full
  // Unicode).
  std::vector<std::string> left;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) left.push_back(arguments[i].toStdString());
  const Options options = read_options(left);
  if (!options.error.empty()) return usage_error(options.error);

  if (!options.constants_file.empty()) {
    // A file edited without a unit: no driver library is loaded at all.
    vantrel::start_up_without_unit(vantrel::program(), vantrel::program_dir());
    std::string error;
    auto window = vantrel::open_constants_file_window(
        vantrel::path_from_qstring(QString::fromStdString(options.constants_file)),
        vantrel::program(), error, nullptr,
        options.definitions_file.empty()
            ? std::filesystem::path()
            : vantrel::path_from_qstring(QString::fromStdString(options.definitions_file)));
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
  if (options.test_panel) main_window->show_test_panel();
  return app.exec();
}
