/*
 * Checks the version, error code and about windows by building each one and reading its named
 * child widgets. The first two talk to a simulated unit through the shared connection, so those
 * tests prepare the unit, clear its trace, open the window and then compare both the displayed
 * text and the recorded requests. Clearing must come after the preparation, or the setup traffic
 * would be counted as the window's own. The about window needs no unit; its closing test goes
 * through the modal entry point, with a watcher acting from inside that blocking call.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "core/comm/commands.h"
#include "gui/info/info_forms.h"
#include "gui/info/info_windows.h"
#include "gui/widgets/shapes.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
using test::part;

namespace {

// A unit whose 'v' and 's' answers are `monitor` and `serial` (Windows-1252).
struct UnitWithTexts {
  // Declared before the unit so that it is destroyed after it: the folder outlives the simulated
  // unit that was opened on it.
  test::TempDir dir;
  std::optional<test::SimUnit> unit;
  // Writes the two texts as consecutive lines of unit.txt, which must exist before the unit is
  // created on that folder. The trace is cleared last, so requests() later starts with what the
  // window under test sends.
  UnitWithTexts(const std::string& monitor, const std::string& serial) {
    std::filesystem::create_directories(dir / "unit");
    test::write_file(dir / "unit" / "unit.txt", monitor + "\n" + serial + "\n");
    unit.emplace("", dir / "unit");
    unit->open().query_application();
    unit->clear_trace();
  }
};

QColor text_color(const QLineEdit* box) {
  return box->palette().color(QPalette::Text);
}

}  // namespace

class InfoWindows : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { test::install_test_handlers(); }

  // Status 2 is the last value that shows the application name, and 3 the first that shows the red
  // text. The serial literal is split after \xE9 because a hex escape takes in every hex digit
  // that follows, here 0123456789ABCDEFG up to the F.
  void version_data() {
    QTest::addColumn<QByteArray>("monitor");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown_monitor");
    QTest::addColumn<QString>("shown_serial");
    QTest::addColumn<QString>("application");
    QTest::addColumn<bool>("red");
    QTest::newRow("empty texts, status 2") << QByteArray() << QByteArray() << 2 << ""
                                           << ""
                                           << "VTR-PUMP" << false;
    // 21 characters fill the packet to its last byte; 0xE9 is an e acute.
    QTest::newRow("21 characters, status 3")
        << QByteArray("MON 2.04 build 1234 X")
        << QByteArray(
               "SN-\xE9"
               "0123456789ABCDEFG")
        << 3 << "MON 2.04 build 1234 X" << QString::fromUtf8("SN-\u00E90123456789ABCDEFG")
        << "Invalid version" << true;
    QTest::newRow("status 255") << QByteArray("MON 1") << QByteArray("S1") << 255 << "MON 1"
                                << "S1"
                                << "Invalid version" << true;
  }

  void version() {
    QFETCH(QByteArray, monitor);
    QFETCH(QByteArray, serial);
    QFETCH(int, status);
    UnitWithTexts u(monitor.toStdString(), serial.toStdString());
    // Set after the constructor has queried the application and before the window is built, so the
    // window finds this value.
    connection().app_status = static_cast<uint8_t>(status);
    // Read before the window opens, because its first request is expected to carry this number.
    const uint8_t seq = connection().seq_num;

    FrmVersion window(connection());
    QCOMPARE(window.windowTitle(), "Program Version Information");
    auto* monitor_box = part<QLineEdit>(&window, "BL_Version");
    auto* serial_box = part<QLineEdit>(&window, "SN_Version");
    auto* application_box = part<QLineEdit>(&window, "APP_Version");
    QTEST(monitor_box->text(), "shown_monitor");
    QTEST(serial_box->text(), "shown_serial");
    QTEST(application_box->text(), "application");
    QFETCH(bool, red);
    // An untouched box supplies the expected color, so the check does not depend on the desktop's
    // palette.
    const QColor normal = QLineEdit().palette().color(QPalette::Text);
    QCOMPARE(text_color(application_box), red ? QColor(255, 0, 0) : normal);
    QVERIFY(monitor_box->isReadOnly() && application_box->isReadOnly() && serial_box->isReadOnly());
    // A text longer than its box shows its start (the box scrolls to the
    // cursor, which setText leaves at the end).
    for (const QLineEdit* box : {monitor_box, application_box, serial_box})
      QVERIFY2(box->cursorPosition() == 0, qPrintable(box->objectName()));

    // 'v' then 's', and the application is not asked for again.
    const auto sent = u.unit->requests();
    // In each recorded request, byte 0 is the sequence number and byte 1 the command letter.
    QCOMPARE(sent.size(), size_t{2});
    QCOMPARE(sent[0][1], uint8_t{'v'});
    QCOMPARE(sent[1][1], uint8_t{'s'});
    QCOMPARE(sent[0][0], seq);
    // The cast keeps the comparison in one byte: after 255 the expected number is 0, not 256.
    QCOMPARE(sent[1][0], uint8_t(seq + 1));
  }

  // The inner braces destroy the first window before the status changes from 3 to 1. The second
  // must then show the name in the normal color, and two requests per window make four in total.
  void version_asks_again_on_every_opening() {
    UnitWithTexts u("M", "S");
    connection().app_status = 3;
    { FrmVersion first(connection()); }
    connection().app_status = 1;
    FrmVersion second(connection());
    QCOMPARE(text_color(part<QLineEdit>(&second, "APP_Version")),
             QLineEdit().palette().color(QPalette::Text));
    QCOMPARE(part<QLineEdit>(&second, "APP_Version")->text(), "VTR-PUMP");
    const auto sent = u.unit->requests();
    QCOMPARE(sent.size(), size_t{4});
    // Numbers run on across both windows: if the first request has 2, the others must have 3, 4
    // and 5.
    for (size_t i = 1; i < 4; ++i) QCOMPARE(sent[i][0], uint8_t(sent[0][0] + i));
  }

  void error_code_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << " ERRORCODE= 0 - No Error";
    QTest::newRow("1") << 1 << " ERRORCODE= 1 - Invalid application or no application loaded";
    QTest::newRow("erased")
        << 0xFF << " Unknown error - Power-up unit with USB disconnected to set the error code";
  }

  void error_code() {
    QFETCH(int, code);
    test::SimUnit unit;
    unit.open();
    // Stored before the trace is cleared, so this write is not counted among the window's
    // requests.
    write_eeprom_byte(kErrorCodeAddress, static_cast<uint8_t>(code), connection());
    unit.clear_trace();

    FrmErrorCode window(connection());
    QCOMPARE(window.windowTitle(), "Error Code");
    QTEST(part<QLabel>(&window, "Label1")->text(), "text");
    QCOMPARE(window.error_code(), code);
    const auto sent = unit.requests();
    QCOMPARE(sent.size(), size_t{1});
    // Skips the sequence number in byte 0 and compares the next three: the command letter, then
    // 0x07FF (2047) with its high byte first.
    QCOMPARE((std::vector<uint8_t>(sent[0].begin() + 1, sent[0].begin() + 4)),
             (std::vector<uint8_t>{'R', 0x07, 0xFF}));
  }

  void about() {
    FrmAbout window;
    QCOMPARE(window.windowTitle(), "About Vantrel V1.1");
    QCOMPARE(part<QLabel>(&window, "lblTitle")->text(), "Vantrel V1.1");
    QCOMPARE(part<QLabel>(&window, "lblVersion")->text(), "Version 1.1.0");
    QCOMPARE(part<QLabel>(&window, "lblDescription")->text(), "Vantrel USB Application Interface");
    QCOMPARE(part<QPushButton>(&window, "cmdOK")->text(), "OK");
    QVERIFY(part<QPushButton>(&window, "cmdOK")->isDefault());
    QCOMPARE(part<QLabel>(&window, "picIcon")->pixmap().size(), QSize(32, 32));
    // Label and pixmap must have the same size, so the icon is neither cropped nor surrounded by a
    // margin.
    QCOMPARE(part<QLabel>(&window, "picIcon")->size(), QSize(32, 32));
    QCOMPARE(part<LineShape>(&window, "Line1_1")->color(), QColor(128, 128, 128));
    QCOMPARE(part<LineShape>(&window, "Line1_0")->color(), QColor(Qt::white));
    // Vertical positions grow downwards, so the white line has to lie below the gray one, and both
    // above the button.
    QVERIFY(part<LineShape>(&window, "Line1_0")->y() > part<LineShape>(&window, "Line1_1")->y());
    QVERIFY(part<LineShape>(&window, "Line1_0")->geometry().bottom() <
            part<QPushButton>(&window, "cmdOK")->y());
  }

  void about_closes_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    // Zero is not a key to send here; it selects the button click in the test body.
    QTest::newRow("OK") << 0;
  }

  // Through the menu's own entry point: it returns only once the window has
  // closed.
  void about_closes() {
    QFETCH(int, key);
    // The watcher ends with the test, so it cannot answer a later one; a
    // window that ignores the key is closed by its guard and fails the test.
    bool seen = false;
    test::ModalWatcher watcher(
        [&](QWidget* w) {
          auto* about = qobject_cast<FrmAbout*>(w);
          if (!about || seen) return;
          // Set before the wait below, which processes events and could let the watcher call in
          // again while this call is still running.
          seen = true;
          if (key) {
            // The key goes where a person's would: to the focus of the active window.
            QVERIFY(QTest::qWaitForWindowActive(about));
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus && focus->window() == about);
            QTest::keyClick(focus, Qt::Key(key));
          } else
            part<QPushButton>(about, "cmdOK")->click();
        },
        3000);
    show_frm_about(nullptr);
    // Without this check the test would also pass if the about window had never appeared.
    QVERIFY(seen);
  }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(InfoWindows)
#include "test_info_windows.moc"
