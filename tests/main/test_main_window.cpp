// The main window against the simulated unit: start-up, the menus, the
// definitions of the unit's application, administrator mode and closing.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/common/message.h"
#include "core/common/waiting.h"
#include "core/definitions/const_file.h"
#include "core/program/admin.h"
#include "core/program/program.h"
#include "gui/definitions/frm_const_version.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/gui_handlers.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/transfer_menu.h"
#include "support/fatal_catcher.h"
#include "support/scratch_settings.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
using test::SimUnit;
using test::TempDir;

namespace {

const std::string kBinDir = std::string(VANTREL_BIN_DIR) + "/";
constexpr uint16_t kHeaderAddress = 0x1000;

std::string folder(const std::filesystem::path& p) {
  return p.string() + "/";
}

std::vector<uint8_t> header_bytes(const std::string& name, uint8_t status) {
  const std::string h = "VNTR" + std::string(1, static_cast<char>(status)) +
                        std::string(1, static_cast<char>(name.size())) + name;
  return std::vector<uint8_t>(h.begin(), h.end());
}

// A unit folder whose flash holds the header of application `name` with
// `status`, or an erased flash when there is no name.
std::filesystem::path unit_folder(const TempDir& tmp, std::optional<std::string> name,
                                  uint8_t status = 0) {
  std::filesystem::path dir = tmp / "unit";
  std::filesystem::create_directories(dir);
  std::string flash(0x10000, '\xFF');
  if (name) {
    auto h = header_bytes(*name, status);
    flash.replace(kHeaderAddress, h.size(), std::string(h.begin(), h.end()));
  }
  test::write_file(dir / "flash.bin", flash);
  test::write_file(dir / "eeprom.bin", std::string(2048, '\0'));
  return dir;
}

QString messages() {
  return QString::fromStdString(test::take_messages());
}

QString failed(const std::string& name) {
  return QString::fromStdString("Error - File " + name +
                                ".def not found.  All constant operations suspended.\n");
}

std::string fatal_of(const std::string& app_dir) {
  try {
    start_program(app_dir);
  } catch (const test::FatalError& e) {
    return e.what();
  }
  return "(no failure)";
}

QMenu* menu(const MDIFormMain& window, const char* name) {
  return test::part<QMenu>(&window, name);
}
QAction* menu_item(const MDIFormMain& window, const char* name) {
  return test::part<QAction>(&window, name);
}

bool any_main_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<MDIFormMain*>(w)) return true;
  return false;
}

// The file dialogs the menu commands ask for, answered by the test.
struct AskedDialog {
  FileDialogKind kind;
  QString filter;
};
std::vector<AskedDialog> g_asked;
QString g_answer;

QString answer_dialog(QWidget*, FileDialogKind kind, const QString&, const QString& filter) {
  g_asked.push_back({kind, filter});
  return g_answer;
}

// Runs `act` while a watcher records the class of the first modal window
// that opens, and of a message box its text, and closes them.
struct ModalWatch {
  QString opened;
  QString text;
  QString details;
  QWidget* parent = nullptr;
  QRect geometry;
  Qt::TextFormat format = Qt::AutoText;
  test::ModalWatcher watcher{[this](QWidget* w) {
    if (opened.isEmpty()) {
      opened = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
      parent = w->parentWidget();
      geometry = w->geometry();
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        text = box->text();
        details = box->detailedText();
        format = box->textFormat();
      }
    }
    w->close();
  }};
};
// What the unit chooser at start-up showed, and how it was answered.
struct ChooserSeen {
  bool active = false;
  bool main_window = false;  // a main window existed while it was open
  QString title;
  QString prompt;
  QStringList rows;  // "number|serial number", "(disabled)" added when not offered
};

// Answers the unit chooser that start-up opens with `answer`, once it is
// shown and active. Any other modal window, or the chooser left open, is
// closed by the watcher's guard and fails the test.
class ChooserAnswer {
 public:
  explicit ChooserAnswer(std::function<void(QDialog&, QTreeWidget&, QDialogButtonBox&)> answer)
      : answer_(std::move(answer)) {}
  ChooserSeen seen;

 private:
  void look(QWidget* w) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (answered_ || !dialog || dialog->objectName() != "UnitChooserWindow") return;
    answered_ = true;
    seen.active = QTest::qWaitForWindowActive(dialog);
    seen.main_window = any_main_window();
    seen.title = dialog->windowTitle();
    seen.prompt = test::part<QLabel>(dialog, "prompt")->text();
    auto* tree = test::part<QTreeWidget>(dialog, "unit_list");
    auto* buttons = test::part<QDialogButtonBox>(dialog, "buttons");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = tree->topLevelItem(i);
      seen.rows << item->text(0) + "|" + item->text(1) +
                       (item->flags() & Qt::ItemIsEnabled ? "" : " (disabled)");
    }
    answer_(*dialog, *tree, *buttons);
  }
  std::function<void(QDialog&, QTreeWidget&, QDialogButtonBox&)> answer_;
  bool answered_ = false;
  test::ModalWatcher watcher_{[this](QWidget* w) { look(w); }, 5000};
};

// The simulated library once more, loaded as a second copy: another program
// as far as the units' locks go.
class OtherProgram {
 public:
  OtherProgram() {
    const std::filesystem::path copy =
        dir_.path() / std::filesystem::path(VANTREL_SIM_LIBRARY).filename();
    std::filesystem::copy_file(VANTREL_SIM_LIBRARY, copy);
    std::string error;
    if (!driver_.load(copy.string(), error)) qFatal("%s", error.c_str());
  }
  ~OtherProgram() {
    if (handle_) driver_.SI_Close(handle_);
  }
  bool hold(uint32_t device) { return driver_.SI_Open(device, &handle_) == 0; }

 private:
  TempDir dir_;
  UsbDriver driver_;
  void* handle_ = nullptr;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    program() = Program();
    definitions() = Definitions();
    unsetenv("vantreladmin");
    test::install_test_handlers();
    test::take_messages();
  }
  // A test that installed the window program's handlers leaves none behind,
  // whether it passed or not: the waiting hook would paint windows during
  // later tests' waits.
  void cleanup() {
    test::install_test_handlers();
    set_waiting_hook(nullptr);
  }

  void menu_tree_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::newRow("File") << ""
                          << "mnuFile"
                          << "&File";
    QTest::newRow("Close") << "mnuFile"
                           << "mnuCloseItem"
                           << "Close";
    QTest::newRow("Program") << ""
                             << "mnuProgram"
                             << "&Program";
    QTest::newRow("Load") << "mnuProgram"
                          << "mnuLoadItem"
                          << "Load";
    QTest::newRow("Version") << "mnuProgram"
                             << "mnuVersionItem"
                             << "Version";
    QTest::newRow("Constants") << ""
                               << "mnuConstants"
                               << "&Constants";
    QTest::newRow("Modify") << "mnuConstants"
                            << "mnuModify_const_Item"
                            << "Modify";
    QTest::newRow("All Constants") << "mnuConstants"
                                   << "mnuAll_const_Item"
                                   << "All Constants…";
    QTest::newRow("Load constants") << "mnuConstants"
                                    << "mnuLoad_const_Item"
                                    << "Load";
    QTest::newRow("Save constants") << "mnuConstants"
                                    << "mnuSave_const_Item"
                                    << "Save";
    QTest::newRow("Compare with File") << "mnuConstants"
                                       << "mnuCompare_const_Item"
                                       << "Compare with File…";
    QTest::newRow("Constants version") << "mnuConstants"
                                       << "mnuVersion_const_Item"
                                       << "Version";
    QTest::newRow("Tools") << ""
                           << "mnuTools"
                           << "&Tools";
    QTest::newRow("View Error") << "mnuTools"
                                << "mnuView_error_Item"
                                << "View Error";
    QTest::newRow("Service Record") << "mnuTools"
                                    << "mnuService_record_Item"
                                    << "Service Record…";
    QTest::newRow("About") << ""
                           << "mnuAbout"
                           << "&About";
  }
  void menu_tree() {
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, caption);
    MDIFormMain window;
    // Top-level entries in the menu bar, the others in their menu, in order.
    QMenu* parent_menu = menu.isEmpty() ? nullptr : window.findChild<QMenu*>(menu);
    QVERIFY2(menu.isEmpty() || parent_menu, qPrintable(menu));
    QList<QAction*> actions = parent_menu ? parent_menu->actions() : window.menuBar()->actions();
    QAction* found = nullptr;
    for (QAction* a : actions) {
      QObject* named = a->menu() ? static_cast<QObject*>(a->menu()) : a;
      if (named->objectName() == item) found = a;
    }
    QVERIFY2(found, qPrintable(item));
    QCOMPARE(found->text(), caption);
    if (item == "mnuAbout") QVERIFY(!found->menu());  // a command, no submenu
  }

  void start_up_with_the_sample_unit() {
    SimUnit unit;  // a fresh unit holds the first sample application
    auto window = start_program(kBinDir);
    QCOMPARE(messages(), QString());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Vantrel V1.1"));
    QCOMPARE(program().app_dir, kBinDir);
    QVERIFY(!program().admin_mode);
    QCOMPARE(connection().app_name, std::string("VTR-PUMP"));
    QVERIFY(menu(*window, "mnuConstants")->menuAction()->isEnabled());
    QVERIFY(definitions().constants_enabled);
    QCOMPARE(definitions().function_count, int16_t(8));
    // Start-up asked the unit for its application and nothing else.
    auto rq = unit.requests();
    QCOMPARE(rq.size(), std::size_t(2));
    QCOMPARE(rq[0][0], uint8_t(1));
    QCOMPARE(rq[0][1], uint8_t('A'));
    QCOMPARE(rq[1][1], uint8_t('a'));
  }

  void start_up_without_a_unit_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("message");
    QTest::newRow("no device") << "devices=" << kFindFailedMessage;
    QTest::newRow("another device") << "devices=other" << kFindFailedMessage;
    QTest::newRow("count fails") << "count_status=2" << kFindFailedMessage;
    // A device that does not open is held by another program, as far as
    // anyone can tell: the driver says no more.
    QTest::newRow("open fails") << "open_status=2"
                                << "Error opening Vantrel MRZ-3 USB device. Reset hardware and "
                                   "try again. Device 0 is held by another program.";
  }
  void start_up_without_a_unit() {
    QFETCH(QString, settings);
    QFETCH(QString, message);
    SimUnit unit(settings.toStdString());
    QCOMPARE(QString::fromStdString(fatal_of(kBinDir)), message);
    QVERIFY(!any_main_window());
    QVERIFY(unit.trace().empty());
  }

  // Two units attached: before any main window, start-up asks which one,
  // listing number and serial number, and opens the one chosen by keyboard
  // or mouse. That unit starts afresh: sequence number 1.
  void several_units_ask_which_one_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("device");
    QTest::newRow("Enter takes the first") << "Enter" << 0;
    QTest::newRow("Down, Enter") << "Down Enter" << 1;
    QTest::newRow("click the second, click OK") << "click OK" << 1;
    QTest::newRow("double click the second") << "double-click" << 1;
  }
  void several_units_ask_which_one() {
    QFETCH(QString, how);
    QFETCH(int, device);
    SimUnit unit("devices=vantrel,vantrel");
    ChooserAnswer answer([&](QDialog&, QTreeWidget& tree, QDialogButtonBox& buttons) {
      const QPoint second = tree.visualItemRect(tree.topLevelItem(1)).center();
      if (how == "Enter") {
        QTest::keyClick(&tree, Qt::Key_Return);
      } else if (how == "Down Enter") {
        QTest::keyClick(&tree, Qt::Key_Down);
        QTest::keyClick(&tree, Qt::Key_Return);
      } else if (how == "click OK") {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, second);
        QTest::mouseClick(buttons.button(QDialogButtonBox::Ok), Qt::LeftButton);
      } else {
        // As the system delivers a double click: press and release, then
        // the second press as a double click.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, second);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, second);
      }
    });
    auto window = start_program(kBinDir);
    QVERIFY(answer.seen.active);
    QVERIFY(!answer.seen.main_window);
    QCOMPARE(answer.seen.title, QString("Vantrel V1.1"));
    QCOMPARE(answer.seen.prompt,
             QString("More than one Vantrel MRZ-3 unit is attached. Choose the unit to work on:"));
    QCOMPARE(answer.seen.rows, QStringList({"0|MRZ3-000417", "1|MRZ3-000418"}));
    QVERIFY(window->isVisible());
    QCOMPARE(connection().device_number, device);
    const auto rq = unit.requests();
    QVERIFY(rq.size() >= 2);
    QCOMPARE(rq[rq.size() - 2][0], uint8_t(1));
    QCOMPARE(rq[rq.size() - 2][1], uint8_t('A'));
    QCOMPARE(read_serial_number(connection()),
             std::string(device == 0 ? "MRZ3-000417" : "MRZ3-000418"));
  }

  // Cancel (Escape or the button) ends the program as when no unit is
  // found, with no main window.
  void several_units_cancel_ends_as_without_a_unit_data() {
    QTest::addColumn<bool>("by_key");
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel button") << false;
  }
  void several_units_cancel_ends_as_without_a_unit() {
    QFETCH(bool, by_key);
    SimUnit unit("devices=vantrel,vantrel");
    ChooserAnswer answer([&](QDialog& dialog, QTreeWidget&, QDialogButtonBox& buttons) {
      if (by_key)
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        QTest::mouseClick(buttons.button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QCOMPARE(QString::fromStdString(fatal_of(kBinDir)), QString(kFindFailedMessage));
    QVERIFY(answer.seen.active);
    QVERIFY(!any_main_window());
  }

  // A unit another program holds is listed as held and cannot be chosen:
  // the keyboard passes over it.
  void a_held_unit_is_listed_but_not_offered() {
    SimUnit unit("devices=vantrel,vantrel,vantrel");
    OtherProgram other;
    QVERIFY(other.hold(1));
    ChooserAnswer answer([&](QDialog&, QTreeWidget& tree, QDialogButtonBox&) {
      QTest::keyClick(&tree, Qt::Key_Down);
      QTest::keyClick(&tree, Qt::Key_Return);
    });
    auto window = start_program(kBinDir);
    QCOMPARE(answer.seen.rows, QStringList({"0|MRZ3-000417", "1|held by another program (disabled)",
                                            "2|MRZ3-000419"}));
    QCOMPARE(connection().device_number, 2);
  }

  void status_3_disables_constants_quietly() {
    TempDir tmp;
    SimUnit unit("", unit_folder(tmp, std::nullopt));
    definitions().constants_enabled = true;
    auto window = start_program(kBinDir);
    QCOMPARE(connection().app_status, uint8_t(3));
    QCOMPARE(messages(), QString());
    QVERIFY(!menu(*window, "mnuConstants")->menuAction()->isEnabled());
    QVERIFY(!definitions().constants_enabled);
  }

  void unusable_definitions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("def_text");
    QTest::newRow("no file") << "VTR-NONE" << 0 << "";
    QTest::newRow("status 2, no file") << "VTR-NONE" << 2 << "";
    QTest::newRow("no END") << "VTR-BROKEN" << 0 << "FUNCTION\r\nA\r\n\r\nD8LR\r\n";
    QTest::newRow("bad START") << "VTR-BROKEN" << 1 << "START\r\n12A\r\nEND\r\n";
    QTest::newRow("empty name") << "" << 0 << "";
    QTest::newRow("name leaves the folder") << "../VTR-PUMP" << 0 << "";
    QTest::newRow("name with a drive") << "C:VTR-PUMP" << 0 << "";
  }
  void unusable_definitions() {
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, def_text);
    TempDir tmp;
    // The program's folder, with a good definitions file one level up that
    // a name holding ".." would reach.
    std::filesystem::create_directories(tmp / "program");
    test::write_file(tmp / "VTR-PUMP.def", test::read_file(kBinDir + "VTR-PUMP.def"));
    if (!def_text.isEmpty())
      test::write_file(tmp / "program" / (name.toStdString() + ".def"), def_text.toStdString());
    SimUnit unit("", unit_folder(tmp, name.toStdString(), static_cast<uint8_t>(status)));
    auto window = start_program(folder(tmp / "program"));
    QCOMPARE(messages(), failed(name.toStdString()));
    QVERIFY(!menu(*window, "mnuConstants")->menuAction()->isEnabled());
    QVERIFY(!definitions().constants_enabled);
    QVERIFY(window->isVisible());
    for (QObject* usable : {static_cast<QObject*>(menu(*window, "mnuProgram")->menuAction()),
                            static_cast<QObject*>(menu(*window, "mnuTools")->menuAction()),
                            static_cast<QObject*>(menu_item(*window, "mnuAbout")),
                            static_cast<QObject*>(menu(*window, "mnuFile")->menuAction())})
      QVERIFY(qobject_cast<QAction*>(usable)->isEnabled());
  }

  void init_menus_reads_the_new_application() {
    TempDir tmp;
    SimUnit unit("", unit_folder(tmp, std::nullopt));
    auto window = start_program(kBinDir);
    QVERIFY(!menu(*window, "mnuConstants")->menuAction()->isEnabled());
    // A load puts another application into the erased flash.
    QVERIFY(write_flash_record(kHeaderAddress, 0, header_bytes("VTR-FAN", 0), connection()));
    window->init_menus();
    QCOMPARE(messages(), QString());
    QVERIFY(menu(*window, "mnuConstants")->menuAction()->isEnabled());
    QCOMPARE(definitions().def_application, std::string("VTR-FAN"));
    QCOMPARE(definitions().function_count, int16_t(6));

    // And back to no application: disabled again, without a message.
    erase_flash(connection());
    window->init_menus();
    QCOMPARE(messages(), QString());
    QVERIFY(!menu(*window, "mnuConstants")->menuAction()->isEnabled());
  }

  void admin_variable_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("admin");
    QTest::newRow("absent") << false << "" << false;
    QTest::newRow("empty") << true << "" << false;
    QTest::newRow("other letter case") << true << "QWERTZUI" << false;
    QTest::newRow("another code") << true << "qwertzuo" << false;
    QTest::newRow("the code") << true << "qwertzui" << true;
  }
  void admin_variable() {
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(bool, admin);
    TempDir app_dir;
    std::string error;
    QVERIFY(store_admin_code("qwertzui", folder(app_dir.path()), error));
    if (set) setenv("vantreladmin", value.toUtf8().constData(), 1);
    SimUnit unit;
    auto window = start_program(folder(app_dir.path()));
    test::take_messages();  // no definitions in that folder
    QCOMPARE(program().admin_mode, admin);
    QCOMPARE(constants_address_limit(program()), admin ? 2047 : 1791);
  }

  void admin_mode_needs_the_code_file() {
    setenv("vantreladmin", "qwertzui", 1);
    TempDir app_dir;
    SimUnit unit;
    auto window = start_program(folder(app_dir.path()));
    test::take_messages();
    QVERIFY(!program().admin_mode);
  }

  void constants_version_opens_modal() {
    SimUnit unit;
    auto window = start_program(kBinDir);
    QString version, application;
    bool modal = false;
    test::ModalWatcher watcher([&](QWidget* w) {
      auto* dialog = qobject_cast<FrmConstVersion*>(w);
      if (!dialog) return;
      modal = dialog->isModal();
      version = test::part<QLineEdit>(dialog, "Const_File_Ver")->text();
      application = test::part<QLineEdit>(dialog, "APP_Name")->text();
      dialog->close();
    });
    menu_item(*window, "mnuVersion_const_Item")->trigger();  // returns once the window is closed
    QVERIFY(modal);
    QCOMPARE(version, QString("1.03"));
    QCOMPARE(application, QString("VTR-PUMP"));
  }

  // Each menu item, reached by the keyboard as a person does, starts its own
  // command: the file dialog of its kind, its window, its log.
  void menu_items_start_their_commands_data() {
    QTest::addColumn<int>("menu_key");    // Alt + this letter opens the menu
    QTest::addColumn<int>("downs");       // arrow presses to the item
    QTest::addColumn<QString>("dialog");  // "open" or "save" and the filter
    QTest::addColumn<QString>("answer");  // the file the dialog returns
    QTest::addColumn<QString>("window");  // the modal window that opened
    QTest::addColumn<QString>("log");     // the log window's caption
    QTest::newRow("Program > Load") << int(Qt::Key_P) << 0 << "open Hex files (*.hex)"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("Program > Version") << int(Qt::Key_P) << 1 << ""
                                       << ""
                                       << "frmVersion"
                                       << "";
    QTest::newRow("Constants > Modify") << int(Qt::Key_C) << 0 << ""
                                        << ""
                                        << "const_dialog"
                                        << "";
    QTest::newRow("Constants > All Constants") << int(Qt::Key_C) << 1 << ""
                                               << ""
                                               << "AllConstantsWindow"
                                               << "";
    QTest::newRow("Constants > Load") << int(Qt::Key_C) << 2 << "open Constant files (*.cst)"
                                      << "VTR-PUMP.cst"
                                      << ""
                                      << "Loading Constants";
    QTest::newRow("Constants > Save") << int(Qt::Key_C) << 3 << "save Constant files (*.cst)"
                                      << "saved.cst"
                                      << ""
                                      << "Saving Constants";
    QTest::newRow("Constants > Compare with File")
        << int(Qt::Key_C) << 4 << "open Constant files (*.cst)"
        << "VTR-PUMP.cst"
        << "CompareWindow"
        << "";
    QTest::newRow("Constants > Version") << int(Qt::Key_C) << 5 << ""
                                         << ""
                                         << "frmConstVersion"
                                         << "";
    QTest::newRow("Tools > View Error") << int(Qt::Key_T) << 0 << ""
                                        << ""
                                        << "frmErrorCode"
                                        << "";
    QTest::newRow("About") << int(Qt::Key_A) << -1 << ""
                           << ""
                           << "frmAbout"
                           << "";
  }
  void menu_items_start_their_commands() {
    QFETCH(int, menu_key);
    QFETCH(int, downs);
    QFETCH(QString, dialog);
    QFETCH(QString, answer);
    QFETCH(QString, window);
    QFETCH(QString, log);
    frm_load_pgm().close();  // none left by an earlier row
    TempDir tmp;
    SimUnit unit;
    auto main = start_program(kBinDir);
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    g_asked.clear();
    g_answer = answer.isEmpty()        ? QString()
               : answer == "saved.cst" ? QString::fromStdString((tmp / "saved.cst").string())
                                       : QString::fromStdString(kBinDir) + answer;
    set_transfer_file_dialog(answer_dialog);
    ModalWatch watch;

    QTest::keyClick(main.get(), Qt::Key(menu_key), Qt::AltModifier);
    if (downs >= 0) {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (int i = 0; i < downs; ++i) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);  // returns once the command is done
    }
    QTRY_VERIFY(!QApplication::activePopupWidget());
    set_transfer_file_dialog(nullptr);

    QString asked;
    for (const AskedDialog& d : g_asked)
      asked += (d.kind == FileDialogKind::open ? "open " : "save ") + d.filter;
    QCOMPARE(asked, dialog);
    QCOMPARE(watch.opened, window);
    if (!window.isEmpty()) QCOMPARE(watch.parent, main.get());
    const bool logged = frm_load_pgm().isVisible();
    QCOMPARE(logged ? frm_load_pgm().windowTitle() : QString(), log);
    frm_load_pgm().close();
    if (answer == "saved.cst") QVERIFY(std::filesystem::exists(tmp / "saved.cst"));
    QCOMPARE(messages(), QString());
  }

  // A message is a plain text box over the window it concerns, here the
  // main window at start-up; an application name is not markup.
  void start_up_message_is_plain_text_over_the_main_window() {
    TempDir tmp;
    SimUnit unit("", unit_folder(tmp, std::string("<h1>HACKED</h1>")));
    install_gui_handlers();
    ModalWatch watch;
    auto main = start_program(kBinDir);
    test::install_test_handlers();
    QCOMPARE(watch.opened, QString("QMessageBox"));
    QCOMPARE(watch.text, failed("<h1>HACKED</h1>").chopped(1));
    QCOMPARE(watch.format, Qt::PlainText);
    QCOMPARE(watch.parent, main.get());
    const QPoint offset = watch.geometry.center() - main->geometry().center();
    QVERIFY2(offset.manhattanLength() < 40,
             qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
  }

  // A name of thousands of characters (from a definitions file) must not
  // make the box taller than the screen: its start and end are shown, the
  // whole text is under the details.
  void a_very_long_message_stays_on_the_screen() {
    install_gui_handlers();
    const std::string name(5000, 'w');
    const std::string message = "Error - Constant \"" + name + " " + name + "\" cannot be edited.";
    ModalWatch watch;
    show_message(message);
    test::install_test_handlers();
    QCOMPARE(watch.opened, QString("QMessageBox"));
    QVERIFY(watch.text.startsWith("Error - Constant \"www"));
    QVERIFY(watch.text.endsWith("www\" cannot be edited."));
    QCOMPARE(watch.details, QString::fromStdString(message));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(watch.geometry.height() <= screen.height() && watch.geometry.width() <= screen.width(),
             qPrintable(QString("%1x%2").arg(watch.geometry.width()).arg(watch.geometry.height())));
  }

  void close_ends_the_program_data() {
    QTest::addColumn<bool>("by_menu");
    QTest::newRow("File > Close") << true;
    QTest::newRow("close box") << false;
  }
  void close_ends_the_program() {
    QFETCH(bool, by_menu);
    SimUnit unit;
    auto window = start_program(kBinDir);
    OperationLog log(frm_load_pgm(), "Loading Program");
    log.summary("Loading complete.  Errors = 0");
    QPointer<FrmLoadPgm> log_window = &frm_load_pgm();
    QVERIFY(log_window->isVisible());
    void* handle = connection().device_handle;

    QTimer::singleShot(0, window.get(), [&] {
      if (by_menu)
        menu_item(*window, "mnuCloseItem")->trigger();
      else
        window->close();
    });
    QTimer guard;  // ends the loop if the program does not
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(!window->isVisible());
    QVERIFY(!log_window || !log_window->isVisible());
    // The unit is closed: the driver no longer takes its handle.
    QVERIFY(usb_driver().SI_FlushBuffers(handle, 1, 1) != 0);
  }

 private:
  test::ScratchSettings settings_;
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
