#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <algorithm>
#include <memory>

#include "core/common/file_io.h"
#include "core/definitions/const_file.h"
#include "core/program/program.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/recent_files.h"
#include "gui/main/transfer_menu.h"
#include "gui/widgets/settings.h"
#include "support/fatal_catcher.h"
#include "support/scratch_settings.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// The dialog the commands ask, answered by the test.
struct Dialog {
  static inline QString answer;
  static inline int asked = 0;
  static inline FileDialogKind kind{};
  static inline QString directory, filter;

  static QString ask(QWidget*, FileDialogKind k, const QString& dir, const QString& f) {
    ++asked;
    kind = k;
    directory = dir;
    filter = f;
    return answer;
  }
};

std::string definitions_file(const char* application, int start, int size) {
  return std::string("APPLICATION\r\n") + application + "\r\nVERSION\r\n1.0\r\nSTART\r\n" +
         std::to_string(start) + "\r\nSIZE\r\n" + std::to_string(size) + "\r\nEND\r\n";
}

FrmLoadPgm* open_log_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* log = qobject_cast<FrmLoadPgm*>(w); log && log->isVisible()) return log;
  return nullptr;
}

QStringList log_lines() {
  FrmLoadPgm* log = open_log_window();
  return log ? test::part<QPlainTextEdit>(log, "Text1")->toPlainText().split('\n') : QStringList();
}

// Answers the question box the command asks, as a person does: Return for
// its default button, or a click on `button`. Any other modal window is
// left to the watcher's guard, which closes it and fails the test.
struct BoxAnswer {
  QMessageBox::StandardButton button;
  QString text;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  Qt::TextFormat format = Qt::AutoText;
  int asked = 0;
  test::ModalWatcher watcher{[this](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return;
    ++asked;
    text = box->text();
    format = box->textFormat();
    if (box->defaultButton()) default_button = box->standardButton(box->defaultButton());
    if (button == QMessageBox::NoButton)
      QTest::keyClick(box, Qt::Key_Return);
    else
      QTest::mouseClick(box->button(button), Qt::LeftButton);
  }};
  explicit BoxAnswer(QMessageBox::StandardButton b = QMessageBox::NoButton) : button(b) {}
};

// Drops `files` on the main window, as the window system delivers a drop,
// and waits until the command it starts is over.
void drop_on(QWidget* window, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : files) urls << (f.contains("://") ? QUrl(f) : QUrl::fromLocalFile(f));
  data.setUrls(urls);
  const QPoint at = window->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  QVERIFY(drop.isAccepted());
  QCoreApplication::processEvents();  // the command runs after the drop
}

// Whether two names are one file: the list keeps names in Qt's form ("/"
// between the parts), which on Windows is not the native one.
bool same_file(const QString& a, const QString& b) {
  return QFileInfo(a) == QFileInfo(b);
}

// The recent entries of a menu, as it shows them when opened.
QStringList recent_entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (a->objectName().startsWith("mnuRecent_")) out << a->text();
  return out;
}

// Sets an environment variable while it lives.
class EnvironmentFor {
 public:
  EnvironmentFor(const char* name, const std::string& value) : name_(name), old_(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~EnvironmentFor() {
    if (old_.isNull())
      qunsetenv(name_);
    else
      qputenv(name_, old_);
  }

 private:
  const char* name_;
  QByteArray old_;
};

}  // namespace

class TransferMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    unit_ = std::make_unique<test::SimUnit>();  // holds the sample application VTR-PUMP
    unit_->open();
    dir_ = std::make_unique<test::TempDir>();
    test::write_file(*dir_ / "VTR-PUMP.def", definitions_file("VTR-PUMP", 256, 16));
    test::write_file(*dir_ / "VTR-FAN.def", definitions_file("VTR-FAN", 512, 32));
    program() = Program();
    program().app_dir = dir_->path().string() + "/";
    definitions() = Definitions();
    set_transfer_file_dialog(Dialog::ask);
    Dialog::asked = 0;
    // No recent files or folders from an earlier test.
    program_settings()->clear();
    main_ = std::make_unique<MDIFormMain>();
    test::take_messages();
  }

  void cleanup() {
    if (FrmLoadPgm* log = open_log_window()) log->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main_.reset();
    dir_.reset();
    unit_.reset();
    set_transfer_file_dialog(nullptr);
  }

  // The program's settings (recent files, the safety net) are the test's
  // own file on every system, never the user's (on Windows the registry,
  // shared by every test program).
  void the_settings_are_the_tests_own_file() {
    const auto settings = program_settings();
    QCOMPARE(settings->format(), QSettings::IniFormat);
    QVERIFY2(QDir::fromNativeSeparators(settings->fileName()).startsWith(settings_.path()),
             qPrintable(settings->fileName()));
  }

  void loading_firmware_refreshes_the_menus() {
    QVERIFY(!main_menu("mnuConstants")->isEnabled());
    Dialog::answer = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    unit_->clear_trace();
    load_firmware_from_menu(*main_);

    QCOMPARE(Dialog::kind, FileDialogKind::open);
    QCOMPARE(Dialog::directory, QString::fromStdString(program().app_dir));
    QCOMPARE(Dialog::filter, QString("Hex files (*.hex)"));
    // init_menus asked the unit which application it now holds...
    const auto sent = unit_->requests();
    QCOMPARE(sent.at(sent.size() - 2)[1], uint8_t('A'));
    QCOMPARE(sent.back()[1], uint8_t('a'));
    // ...and read its definitions.
    QVERIFY(main_menu("mnuConstants")->isEnabled());
    QCOMPARE(definitions().def_application, std::string("VTR-FAN"));
    QCOMPARE(open_log_window()->windowTitle(), QString("Loading Program"));
    QCOMPARE(log_lines().first(), QString("Erase Flash OK."));
    QCOMPARE(log_lines().last(), QString("Loading complete.  Errors = 0"));
  }

  void a_load_with_errors_leaves_the_menus_as_they_were() {
    unit_.reset();
    unit_ = std::make_unique<test::SimUnit>("reject=0x0000-0x001F");
    unit_->open();
    main_->init_menus();
    QVERIFY(main_menu("mnuConstants")->isEnabled());
    Dialog::answer = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    unit_->clear_trace();
    load_firmware_from_menu(*main_);

    QCOMPARE(test::count_requests(unit_->requests(), 'A'), 0);
    QVERIFY(main_menu("mnuConstants")->isEnabled());
    QCOMPARE(definitions().def_application, std::string("VTR-PUMP"));
    QCOMPARE(log_lines().last(), QString("Loading failed.  Errors =  2"));
  }

  // The unit fails at the 30th exchange (the erase, 28 records, then the
  // failure): the log window holds every line logged before it when the
  // fatal message comes.
  void a_failed_exchange_leaves_every_line_in_the_log_window() {
    unit_.reset();
    unit_ = std::make_unique<test::SimUnit>("fail=read_status@30");
    unit_->open();
    Dialog::answer = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    QVERIFY_THROWS_EXCEPTION(test::FatalError, load_firmware_from_menu(*main_));
    const QStringList lines = log_lines();
    QCOMPARE(lines.size(), 29);
    QCOMPARE(lines.first(), QString("Erase Flash OK."));
    QVERIFY(lines.last().startsWith("Writing "));
  }

  // A load with the log window already open: the main window, which has a
  // part to repaint (as a closed file dialog leaves it), is painted while
  // the load runs, not only when it is over.
  void the_main_window_is_painted_during_a_load() {
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    Dialog::answer = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    load_firmware_from_menu(*main_);
    QCoreApplication::processEvents();
    test::PaintCounter paints;
    main_->installEventFilter(&paints);
    main_->update();
    load_firmware_from_menu(*main_);
    QVERIFY(paints.paints > 0);
    main_->removeEventFilter(&paints);
  }

  // The bar under the log says how many records or bytes of how many are
  // done. A failed operation's bar stops short: it never looks complete.
  void the_bar_counts_and_a_failure_stops_short() {
    main_->init_menus();  // VTR-PUMP: 16 bytes from 256
    Dialog::answer = QString::fromStdString((*dir_ / "pump.cst").string());
    save_constants_from_menu(*main_);
    QProgressBar* bar = test::part<QProgressBar>(open_log_window(), "progress_bar");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->text(), QString("16 of 16 bytes"));

    // One byte beyond the user application area (of the unit's application:
    // another's would be asked about first).
    test::write_file(*dir_ / "beyond.cst",
                     "Application - VTR-PUMP\r\n:0101000311EA\r\n:01080003AA4A\r\n:00000001FF\r\n");
    Dialog::answer = QString::fromStdString((*dir_ / "beyond.cst").string());
    load_constants_from_menu(*main_);
    QCOMPARE(log_lines().last(), QString("Loading failed.  Errors =  1"));
    QVERIFY(bar->value() < bar->maximum());

    unit_.reset();
    unit_ = std::make_unique<test::SimUnit>("reject=0x0000-0x001F");
    unit_->open();
    Dialog::answer = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    load_firmware_from_menu(*main_);
    QCOMPARE(log_lines().last(), QString("Loading failed.  Errors =  2"));
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(!bar->text().startsWith("193 of 193"));
  }

  // The last five files of each kind, at the end of their menu, the latest
  // first; one chosen by its access key or a click loads as from the
  // dialog and goes to the top; one that is gone is taken off with a
  // message.
  void recent_files_in_the_program_and_constants_menus() {
    main_->init_menus();  // VTR-PUMP
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    for (const char* name : {"a", "b", "c", "d", "e", "f&g"}) {
      Dialog::answer = QString::fromStdString((*dir_ / name).string()) + ".cst";
      save_constants_from_menu(*main_);
    }
    const QString fan = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    Dialog::answer = fan;
    load_firmware_from_menu(*main_);  // the unit now holds VTR-FAN
    main_->init_menus();
    main_->activateWindow();  // from the log window, which came to the front
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));

    // By keyboard: the menu opened with its access key, an entry chosen by
    // its number.
    QTest::keyClick(main_.get(), Qt::Key_C, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(recent_entries(menu),
             QStringList({"&1 f&&g.cst", "&2 e.cst", "&3 d.cst", "&4 c.cst", "&5 b.cst"}));
    QCOMPARE(menu->actions().at(5),
             main_item("mnuVersion_const_Item"));  // after the menu's own items
    QVERIFY(menu->actions().at(6)->isSeparator());
    unit_->clear_trace();
    {
      // The files were saved from VTR-PUMP, before the firmware load: the
      // load asks first, and Yes loads the file all the same.
      BoxAnswer box(QMessageBox::Yes);
      QTest::keyClick(menu, Qt::Key_3);
      QTRY_VERIFY(!QApplication::activePopupWidget());
      QCOMPARE(box.asked, 1);
      QVERIFY2(box.text.contains("application VTR-PUMP, but the unit holds VTR-FAN"),
               qPrintable(box.text));
    }
    QCOMPARE(open_log_window()->windowTitle(), QString("Loading Constants"));
    QCOMPARE(log_lines().last(), QString("Loading complete.  Errors = 0"));
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 16);
    QVERIFY(same_file(recent_files(TransferFileKind::constants).first(),
                      QString::fromStdString((*dir_ / "d.cst").string())));

    // By mouse: the Program menu opened and its entry clicked.
    main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    QMenuBar* bar = main_->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(main_menu("mnuProgram")->menuAction()).center());
    QTRY_VERIFY(QApplication::activePopupWidget() == main_menu("mnuProgram"));
    QCOMPARE(recent_entries(main_menu("mnuProgram")), QStringList({"&1 VTR-FAN.hex"}));
    QAction* entry = main_menu("mnuProgram")->findChild<QAction*>("mnuRecent_hex_1");
    QVERIFY(entry);
    QCOMPARE(entry->toolTip(), QDir::toNativeSeparators(QFileInfo(fan).absoluteFilePath()));
    unit_->clear_trace();
    QTest::mouseClick(main_menu("mnuProgram"), Qt::LeftButton, {},
                      main_menu("mnuProgram")->actionGeometry(entry).center());
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(open_log_window()->windowTitle(), QString("Loading Program"));
    QCOMPARE(log_lines().last(), QString("Loading complete.  Errors = 0"));
    QCOMPARE(test::count_requests(unit_->requests(), 'E'), 1);

    // Gone since: taken off with a message, nothing sent.
    fs::remove(*dir_ / "e.cst");
    test::take_messages();
    unit_->clear_trace();
    load_recent_file(*main_, TransferFileKind::constants,
                     QString::fromStdString((*dir_ / "e.cst").string()));
    QCOMPARE(QString::fromStdString(test::take_messages()),
             QString::fromStdString("The file " + (*dir_ / "e.cst").string() +
                                    " is not there any more; it is taken off the recent "
                                    "files.\n"));
    QVERIFY(unit_->trace().empty());
    QCOMPARE(recent_files(TransferFileKind::constants).size(), 4);

#ifndef _WIN32
    // Something else in its place since: said what it is, taken off.
    const struct {
      const char* what;
      void (*make)(const fs::path&);
    } others[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a named pipe (FIFO)", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }},
    };
    for (const auto& other : others) {
      const QString entry = recent_files(TransferFileKind::constants).first();
      const fs::path path = path_from_qstring(entry);
      fs::remove(path);
      other.make(path);
      unit_->clear_trace();
      load_recent_file(*main_, TransferFileKind::constants, entry);
      QCOMPARE(QString::fromStdString(test::take_messages()),
               QString::fromStdString("The file " + path_text(path) + " is now " + other.what +
                                      ", not a file to load; it is taken off the recent files.\n"));
      QVERIFY(unit_->trace().empty());
      QVERIFY(!recent_files(TransferFileKind::constants).contains(entry));
    }
#endif

    // Kept for a later run.
    main_ = std::make_unique<MDIFormMain>();
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    QTest::keyClick(main_.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == main_menu("mnuProgram"));
    QCOMPARE(recent_entries(main_menu("mnuProgram")), QStringList({"&1 VTR-FAN.hex"}));
    QTest::keyClick(main_menu("mnuProgram"), Qt::Key_Escape);
  }

  // Without definitions the Constants menu is off, and so are its recent
  // entries: one reached another way loads nothing.
  void recent_constants_need_the_constants_menu() {
    main_->init_menus();
    Dialog::answer = QString::fromStdString((*dir_ / "pump.cst").string());
    save_constants_from_menu(*main_);
    fs::remove(*dir_ / "VTR-PUMP.def");
    main_->init_menus();
    test::take_messages();
    QVERIFY(!main_menu("mnuConstants")->menuAction()->isEnabled());
    unit_->clear_trace();
    load_recent_file(*main_, TransferFileKind::constants, Dialog::answer);
    QVERIFY(unit_->trace().empty());
    QVERIFY(QString::fromStdString(test::take_messages()).contains("no constants can be loaded"));
  }

  // A dropped HEX or constants file asks first, No being the default; only
  // Yes loads it, as its menu does. Anything else is refused with a message.
  void dropping_files_on_the_main_window_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("answer");     // the button clicked; none: Return
    QTest::addColumn<QString>("asked");  // the question's start
    QTest::addColumn<QString>("log");    // the log window's caption
    QTest::addColumn<QString>("message");
    const QString hex = QString(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
    const QString cst = QString(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst";
    QTest::newRow("HEX, Return") << QStringList{hex} << int(QMessageBox::NoButton)
                                 << "Load the firmware in VTR-FAN.hex into the unit?"
                                 << ""
                                 << "";
    QTest::newRow("HEX, Yes") << QStringList{hex} << int(QMessageBox::Yes)
                              << "Load the firmware in VTR-FAN.hex into the unit?"
                              << "Loading Program"
                              << "";
    QTest::newRow("constants, Return") << QStringList{cst} << int(QMessageBox::NoButton)
                                       << "Load the constants in VTR-PUMP.cst into the unit?"
                                       << ""
                                       << "";
    QTest::newRow("constants, Yes") << QStringList{cst} << int(QMessageBox::Yes)
                                    << "Load the constants in VTR-PUMP.cst into the unit?"
                                    << "Loading Constants"
                                    << "";
    QTest::newRow("another file") << QStringList{QString(VANTREL_SAMPLES_DIR) +
                                                 "/VTR-PUMP/VTR-PUMP.def"}
                                  << int(QMessageBox::Yes) << ""
                                  << ""
                                  << "VTR-PUMP.def is neither a HEX file (.hex) nor a constants "
                                     "file (.cst): nothing was loaded.\n";
    QTest::newRow("two files") << QStringList{hex, cst} << int(QMessageBox::Yes) << ""
                               << ""
                               << "Drop one file at a time: a HEX file (.hex) to load into the "
                                  "unit, or a constants file (.cst) to load its constants.\n";
    QTest::newRow("not a local file")
        << QStringList{"https://example.com/VTR-FAN.hex"} << int(QMessageBox::Yes) << ""
        << ""
        << "Drop one file at a time: a HEX file (.hex) to load into the unit, or a constants "
           "file (.cst) to load its constants.\n";
  }
  void dropping_files_on_the_main_window() {
    QFETCH(QStringList, files);
    QFETCH(int, answer);
    QFETCH(QString, asked);
    QFETCH(QString, log);
    QFETCH(QString, message);
    main_->init_menus();
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    test::take_messages();
    unit_->clear_trace();
    BoxAnswer box(static_cast<QMessageBox::StandardButton>(answer));
    drop_on(main_.get(), files);
    if (asked.isEmpty()) {
      QCOMPARE(box.asked, 0);
    } else {
      QCOMPARE(box.asked, 1);
      QVERIFY2(box.text.startsWith(asked), qPrintable(box.text));
      QCOMPARE(box.default_button, QMessageBox::No);
      QCOMPARE(box.format, Qt::PlainText);
    }
    QCOMPARE(open_log_window() ? open_log_window()->windowTitle() : QString(), log);
    if (log.isEmpty())
      QVERIFY(unit_->trace().empty());
    else
      QVERIFY(log_lines().last().startsWith("Loading complete."));
    QCOMPARE(QString::fromStdString(test::take_messages()), message);
    const auto kind =
        files.first().endsWith(".hex") ? TransferFileKind::hex : TransferFileKind::constants;
    const QStringList recent = recent_files(kind);
    const bool listed = std::any_of(recent.begin(), recent.end(),
                                    [&](const QString& f) { return same_file(f, files.first()); });
    QCOMPARE(listed, !log.isEmpty());
  }

  void a_bad_file_is_refused_before_the_erase() {
    test::write_file(*dir_ / "bad.hex", ":02001000ABCD77\r\n:00000001FF\r\n");
    Dialog::answer = QString::fromStdString((*dir_ / "bad.hex").string());
    unit_->clear_trace();
    load_firmware_from_menu(*main_);
    QVERIFY(unit_->trace().empty());
    QCOMPARE(log_lines(),
             QStringList({"Error in file bad.hex at line 1 - wrong checksum",
                          "Nothing was erased or written.", "Loading failed.  Errors =  1"}));
  }

  void cancelling_does_nothing() {
    Dialog::answer.clear();
    unit_->clear_trace();
    load_firmware_from_menu(*main_);
    load_constants_from_menu(*main_);
    save_constants_from_menu(*main_);
    QCOMPARE(Dialog::asked, 3);
    QVERIFY(unit_->trace().empty());
    QVERIFY(!open_log_window());
  }

  void a_missing_file_is_reported() {
    Dialog::answer = QString::fromStdString((*dir_ / "missing.hex").string());
    load_firmware_from_menu(*main_);
    QVERIFY(QString::fromStdString(test::take_messages()).startsWith("Cannot open the file "));
    QVERIFY(!open_log_window());
  }

  void constants_save_and_load_use_the_definitions() {
    main_->init_menus();  // VTR-PUMP: 16 bytes from 256
    const fs::path file = *dir_ / "pump.cst";
    Dialog::answer = QString::fromStdString(file.string());
    save_constants_from_menu(*main_);
    QCOMPARE(Dialog::kind, FileDialogKind::save);
    QCOMPARE(Dialog::directory, QString::fromStdString(program().app_dir));
    QCOMPARE(Dialog::filter, QString("Constant files (*.cst)"));
    QCOMPARE(open_log_window()->windowTitle(), QString("Saving Constants"));
    QCOMPARE(log_lines().last(), QString("Save complete.  Errors = 0"));
    const std::string text = test::read_file(file);
    QVERIFY(text.find("Application - VTR-PUMP\r\n\r\n:10010003") != std::string::npos);

    unit_->clear_trace();
    load_constants_from_menu(*main_);
    QCOMPARE(Dialog::kind, FileDialogKind::open);
    QCOMPARE(Dialog::filter, QString("Constant files (*.cst)"));
    QCOMPARE(open_log_window()->windowTitle(), QString("Loading Constants"));
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 16);
    QCOMPARE(log_lines().last(), QString("Loading complete.  Errors = 0"));
  }

  // The Load dialog shows *.cst files only: a name typed without an
  // extension gets .cst, so that the file can be loaded again.
  void a_save_without_extension_writes_a_cst_file() {
    main_->init_menus();
    fs::create_directory(*dir_ / "v1.d");
    const struct {
      const char* typed;
      const char* written;
    } cases[] = {{"pump-edited", "pump-edited.cst"},
                 {"v1.d/pump", "v1.d/pump.cst"},
                 {"pump.cst", "pump.cst"},
                 {"pump.bak", "pump.bak"}};
    for (const auto& c : cases) {
      Dialog::answer = QString::fromStdString((*dir_ / c.typed).string());
      save_constants_from_menu(*main_);
      QVERIFY2(fs::is_regular_file(*dir_ / c.written), c.typed);
      QCOMPARE(log_lines().last(), QString("Save complete.  Errors = 0"));
    }
    QVERIFY(!fs::exists(*dir_ / "pump-edited"));
    QVERIFY(!fs::exists(*dir_ / "v1.d/pump"));
  }

  // The program's own save dialog adds .cst before it checks for an existing
  // file: a name typed without the extension must not replace that file
  // unasked.
  void the_save_dialog_asks_before_replacing_the_cst_file() {
    main_->init_menus();
    set_transfer_file_dialog(nullptr);
    const fs::path file = *dir_ / "pump.cst";
    test::write_file(file, "precious\r\n");
    bool typed = false, pressed = false, asked = false, closed = false;
    QTimer driver;
    connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        asked = box->text().contains("pump.cst");
        box->button(QMessageBox::No)->click();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !typed) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        // Typed as a person types: into the name box of the active dialog.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        name->setFocus();
        QVERIFY(name->hasFocus());
        name->setText("pump");
        typed = true;
        // Later, outside this slot: the question that may follow runs a loop
        // of its own in which this timer must go on. The timer may fire
        // again before then (it does on Windows).
        QMetaObject::invokeMethod(
            name,
            [name, &pressed] {
              QTest::keyClick(name, Qt::Key_Return);
              pressed = true;
            },
            Qt::QueuedConnection);
      } else if (dialog && pressed) {
        closed = true;
        dialog->reject();
      }
    });
    driver.start(20);
    save_constants_from_menu(*main_);
    driver.stop();
    QVERIFY(typed);
    QVERIFY(asked);
    QVERIFY(closed);
    QCOMPARE(test::read_file(file), std::string("precious\r\n"));
  }

  // Installed, the program's folder takes no files: the dialogs start in the
  // user's documents folder instead. A folder chosen is where the next
  // dialog of the same kind starts, in a later run as well, while it is
  // there.
  void the_dialogs_start_where_files_can_be_written() {
#ifdef _WIN32
    QSKIP("needs a folder that no user can write to");
#else
    const test::TempDir home;
    fs::create_directory(home / "Documents");
    const EnvironmentFor env("HOME", home.path().string());
    const EnvironmentFor config("XDG_CONFIG_HOME", (home / ".config").string());
    const QString documents = QString::fromStdString((home / "Documents").string());
    main_->init_menus();
    const QString app_dir = QString::fromStdString(program().app_dir);
    // The folders the HEX and the constants dialogs start in.
    const auto starts = [this] {
      Dialog::answer.clear();
      load_firmware_from_menu(*main_);
      const QString hex = Dialog::directory;
      load_constants_from_menu(*main_);
      return QStringList{hex, Dialog::directory};
    };

    // Not even root can make a file in /proc.
    program().app_dir = "/proc/";
    QCOMPARE(starts(), QStringList({documents, documents}));
    program().app_dir = app_dir.toStdString();
    QCOMPARE(starts(), QStringList({app_dir, app_dir}));

    fs::create_directory(*dir_ / "saved");
    const QString saved = QString::fromStdString((*dir_ / "saved").string());
    Dialog::answer = saved + "/pump.cst";
    save_constants_from_menu(*main_);
    QCOMPARE(starts(), QStringList({app_dir, saved}));
    main_ = std::make_unique<MDIFormMain>();  // a later run
    main_->init_menus();
    QCOMPARE(starts(), QStringList({app_dir, saved}));
    fs::remove_all(*dir_ / "saved");
    QCOMPARE(starts(), QStringList({app_dir, app_dir}));
#endif
  }

  void administrator_mode_raises_the_limit() {
    definitions().const_start = 1776;
    definitions().const_size = 16;
    const fs::path file = *dir_ / "top.cst";
    Dialog::answer = QString::fromStdString(file.string());
    save_constants_from_menu(*main_);
    QVERIFY(!fs::exists(file));
    QCOMPARE(log_lines().last(), QString("Save failed.  Errors =  1"));
    program().admin_mode = true;
    save_constants_from_menu(*main_);
    QVERIFY(fs::exists(file));
    QCOMPARE(log_lines().last(), QString("Save complete.  Errors = 0"));
  }

 private:
  std::unique_ptr<test::SimUnit> unit_;
  std::unique_ptr<test::TempDir> dir_;
  QMenu* main_menu(const char* name) const {
    return test::part<QMenu>(main_.get(), name);
  }
  QAction* main_item(const char* name) const {
    return test::part<QAction>(main_.get(), name);
  }

  std::unique_ptr<MDIFormMain> main_;
  test::ScratchSettings settings_;
};

QTEST_MAIN(TransferMenuTest)
#include "test_transfer_menu.moc"
