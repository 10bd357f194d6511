// The window program's parts of the service record against the simulated
// unit: the service record window, Constants > Compare with File, and the
// safety net around the menu commands (off unless turned on).

#include <sqlite3.h>
// First: on Windows it brings winsock2.h, which must come before windows.h.
#include "support/stalled_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/definitions/const_file.h"
#include "core/program/program.h"
#include "core/record/record_identity.h"
#include "core/record/service_record.h"
#include "core/record/team_backup_file.h"
#include "core/record/team_record.h"
#include "core/transfer/constants_file.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/transfer_menu.h"
#include "gui/record/compare_window.h"
#include "gui/record/record_net.h"
#include "gui/record/record_table.h"
#include "gui/record/service_record_window.h"
#include "gui/record/team_push.h"
#include "gui/widgets/settings.h"
#include "gui/widgets/twips.h"
#include "support/fatal_catcher.h"
#include "support/scratch_settings.h"
#include "support/sim_unit.h"
#ifdef TEAM_SERVER_STATE
#include <QInputDialog>

#include "support/team_server.h"
#endif
#include "support/window_support.h"
#include "transfer/recording_sink.h"
#include "version.h"

using namespace vantrel;
using test::part;
namespace fs = std::filesystem;

namespace {

const std::string kBinDir = std::string(VANTREL_BIN_DIR) + "/";
const std::string kPumpCst = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst";

QString g_answer;
QString answer_dialog(QWidget*, FileDialogKind, const QString&, const QString&) {
  return g_answer;
}

// Answers the first message box that opens with `button` (or closes any
// other modal window after handing it to `seen`), from the event loop the
// box runs. A second message box is left to the watcher's guard, which
// closes it and fails the test.
struct BoxAnswer {
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  QString text;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  std::function<void(QWidget*)> seen;
  bool pressed_return = false;
  test::ModalWatcher watcher{[this](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (!text.isEmpty()) return;
      text = box->text();
      if (box->defaultButton()) default_button = box->standardButton(box->defaultButton());
      if (pressed_return)
        QTest::keyClick(box, Qt::Key_Return);  // the default button
      else
        box->button(button)->click();
    } else {
      if (seen) seen(w);
      w->close();
    }
  }};
  explicit BoxAnswer(QMessageBox::StandardButton b, bool by_return = false)
      : button(b), pressed_return(by_return) {}
};

RecordRow make_row(const char* time, const char* serial, RecordOperation op, const char* file,
                   const char* message) {
  RecordRow row;
  row.time_utc = time;
  row.serial_number = serial;
  row.application = "VTR-PUMP";
  row.operation = op;
  row.file_name = file;
  row.message = message;
  row.log_text = std::string("Log of ") + message + "\r\n";
  return row;
}

QStringList column(const QTableView* table, int col) {
  QStringList values;
  for (int r = 0; r < table->model()->rowCount(); ++r)
    values << table->model()->index(r, col).data().toString();
  return values;
}

// Opens a menu of the main window by its Alt key and chooses the item
// `downs` arrow presses down, as a person does.
// Opens the menu by its Alt key and walks down to `item` by the arrow keys,
// as a user does; the item is named, so a new item above it cannot make the
// test choose another.
void choose_menu_item(MDIFormMain& main, Qt::Key menu_key, const char* name) {
  QAction* item = part<QAction>(&main, name);
  // Back to the main window from the log window or the record window.
  main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&main));
  QTest::keyClick(&main, menu_key, Qt::AltModifier);
  QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu);
  const int downs = static_cast<int>(menu->actions().indexOf(item));
  QVERIFY(downs >= 0);
  for (int i = 0; i < downs; ++i) QTest::keyClick(menu, Qt::Key_Down);
  QCOMPARE(menu->activeAction(), item);
  QTest::keyClick(menu, Qt::Key_Return);
  QTRY_VERIFY(!QApplication::activePopupWidget());
}

// Types `text` into `widget` a key at a time, as a keyboard with these
// letters does: QTest's own typing takes only ASCII.
void type_text(QWidget* widget, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A key pressed as a person presses it: at the widget with the focus,
// where a button's Alt key is looked for too.
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(QApplication::focusWidget(), k, modifiers);
}

// A server on 127.0.0.1 that takes connections and never answers: a push
// to it waits until its time is up.
struct SilentServer : test::StalledServer {
  QString conninfo() const { return QString::fromStdString(StalledServer::conninfo()); }
};

// Ends the test program, saying so, when what it guards has not returned
// within `limit`: a call that waits for ever would otherwise hang the test.
class HangGuard {
 public:
  HangGuard(const char* what, std::chrono::seconds limit)
      : watch_([this, what, limit] {
          std::unique_lock<std::mutex> held(lock_);
          if (!ended_.wait_for(held, limit, [this] { return done_; })) {
            std::fprintf(stderr, "FAIL: %s still waiting after %d s\n", what,
                         static_cast<int>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> held(lock_);
      done_ = true;
    }
    ended_.notify_one();
    watch_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

// Captures the URLs the program asks the desktop to open.
struct UrlCatcher : QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class RecordWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { keep_windows_on_screen(); }

  void init() {
    data_ = std::make_unique<test::TempDir>();
    setenv("VANTREL_DATA_DIR", data_->path().string().c_str(), 1);
    set_record_enabled(false);
    program_settings()->remove(kRecordServerSetting);
    unsetenv(kRecordServerVariable);
    unit_ = std::make_unique<test::SimUnit>();  // VTR-PUMP with its defaults
    program() = Program();
    definitions() = Definitions();
    main_ = start_program(kBinDir);
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    set_transfer_file_dialog(answer_dialog);
    test::take_messages();
  }

  void cleanup() {
    // A push still running reads this test's data folder.
    QTRY_VERIFY_WITH_TIMEOUT(!team_pusher().running(), 10000);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != main_.get() && w->isVisible()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    set_transfer_file_dialog(nullptr);
    main_.reset();
    unit_.reset();
    unsetenv("VANTREL_DATA_DIR");
    data_.reset();
  }

  void the_net_is_off_by_default_and_kept() {
    program_settings()->clear();
    QVERIFY(!record_enabled());
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QVERIFY(!part<QCheckBox>(window, "enabled_check")->isChecked());
    QCOMPARE(part<QCheckBox>(window, "enabled_check")->text(),
             QString("Back up the constants and record every operation"));
    // A click on the box itself.
    QTest::mouseClick(part<QCheckBox>(window, "enabled_check"), Qt::LeftButton, {},
                      QPoint(8, part<QCheckBox>(window, "enabled_check")->height() / 2));
    QVERIFY(record_enabled());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window = open_record_window();
    QVERIFY(window);
    QVERIFY(part<QCheckBox>(window, "enabled_check")->isChecked());
    // And off again with the keys.
    part<QCheckBox>(window, "enabled_check")->setFocus();
    QTest::keyClick(part<QCheckBox>(window, "enabled_check"), Qt::Key_Space);
    QVERIFY(!record_enabled());
    // Nothing recorded yet: looking made no database.
    QVERIFY(!fs::exists(data_->path() / kDatabaseFileName));
  }

  void the_window_lists_sorts_and_filters_the_record() {
    add_rows({make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_load,
                       "pump.cst", "Loading complete.  Errors = 0"),
              make_row("2026-12-02T10:00:00.000Z", "MRZ3-000999", RecordOperation::firmware_load,
                       "VTR-FAN.hex", "Loading complete.  Errors = 0"),
              make_row("2026-12-03T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_save,
                       "saved.cst", "Save complete.  Errors = 0"),
              make_row("2026-12-04T10:00:00.000Z", "<b>X\r\nY</b>", RecordOperation::byte_write, "",
                       "Byte written.")});
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QTableView* table = part<QTableView>(window, "table");
    QCOMPARE(table->model()->rowCount(), 4);
    // Newest first; text from the unit as plain text on one line.
    QCOMPARE(column(table, RecordTableModel::time).first(), QString("2026-12-04T10:00:00.000Z"));
    QCOMPARE(column(table, RecordTableModel::serial).first(), QString("<b>X\uFFFD\uFFFDY</b>"));

    // By serial number, typed into its box.
    part<QLineEdit>(window, "serial_filter")->setFocus();
    QTRY_VERIFY(part<QLineEdit>(window, "serial_filter")->hasFocus());
    QTest::keyClicks(part<QLineEdit>(window, "serial_filter"), "0417");
    QCOMPARE(column(table, RecordTableModel::serial), QStringList({"MRZ3-000417", "MRZ3-000417"}));
    // And by operation, chosen with the keys.
    part<QComboBox>(window, "operation_filter")->setFocus();
    QTest::keyClick(part<QComboBox>(window, "operation_filter"), Qt::Key_Down);  // firmware load
    QTest::keyClick(part<QComboBox>(window, "operation_filter"), Qt::Key_Down);  // constants load
    QCOMPARE(part<QComboBox>(window, "operation_filter")->currentText(), QString("constants load"));
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"pump.cst"}));
    // The details show the row's log.
    table->selectRow(0);
    QVERIFY(part<QPlainTextEdit>(window, "details")
                ->toPlainText()
                .contains("Log of Loading complete."));
    QTest::keyClick(part<QComboBox>(window, "operation_filter"), Qt::Key_Home);
    part<QLineEdit>(window, "serial_filter")->clear();

    // By a text found anywhere in a row, its log included.
    QTest::keyClicks(part<QLineEdit>(window, "text_filter"), "SAVE COMPLETE");
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"saved.cst"}));
    part<QLineEdit>(window, "text_filter")->clear();
    QTest::keyClicks(part<QLineEdit>(window, "text_filter"), "vtr-fan");
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"VTR-FAN.hex"}));
    part<QLineEdit>(window, "text_filter")->clear();

    // A click on a column's header sorts by it, in the direction its arrow
    // shows; a second click turns it round.
    const QHeaderView* header = table->horizontalHeader();
    const int x = header->sectionViewportPosition(RecordTableModel::file) + 5;
    const QStringList ascending{"", "pump.cst", "saved.cst", "VTR-FAN.hex"};
    const QStringList descending(ascending.rbegin(), ascending.rend());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), int(RecordTableModel::file));
    const Qt::SortOrder first = header->sortIndicatorOrder();
    QCOMPARE(column(table, RecordTableModel::file),
             first == Qt::AscendingOrder ? ascending : descending);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QVERIFY(header->sortIndicatorOrder() != first);
    QCOMPARE(column(table, RecordTableModel::file),
             first == Qt::AscendingOrder ? descending : ascending);
  }

  // A record longer than three pages: the window reads the page it shows,
  // counts the rest in the store and reads more only as they come into
  // view; the keys and the mouse select rows anywhere in it, each read whole
  // (its log) when selected; a filter counts its rows in the store.
  void a_long_record_is_read_a_page_at_a_time() {
    constexpr int kRows = 3 * RecordTableModel::kPageRows + 10;
    std::vector<RecordRow> rows;
    for (int i = 0; i < kRows; ++i) {
      char time[32], serial[16], message[16];
      std::snprintf(time, sizeof time, "2026-12-%02dT10:%02d:%02d.000Z", 1 + i / 3600, i / 60 % 60,
                    i % 60);
      std::snprintf(serial, sizeof serial, "MRZ3-%06d", i % 7);
      std::snprintf(message, sizeof message, "Step%04d", i);
      rows.push_back(make_row(time, serial, RecordOperation::constants_load, "pump.cst", message));
    }
    std::string error;
    {
      auto store = open_service_record(data_->path(), error);
      QVERIFY2(store, error.c_str());
      QVERIFY2(store->add_all(rows, error), error.c_str());
    }
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    auto* table = part<QTableView>(window, "table");
    auto* model = qobject_cast<RecordTableModel*>(table->model());
    QVERIFY(model);
    QCoreApplication::processEvents();
    QCOMPARE(table->model()->rowCount(), kRows);
    QCOMPARE(part<QLabel>(window, "status_label")->text(),
             QString("%1 operations in %2")
                 .arg(kRows)
                 .arg(QString::fromStdString(path_text(data_->path() / kDatabaseFileName))));
    QCOMPARE(model->pages_read(), 1);
    QCOMPARE(table->currentIndex().row(), 0);
    auto* details = part<QPlainTextEdit>(window, "details");
    QVERIFY(details->toPlainText().endsWith(
        QString("Log of Step%1\n").arg(kRows - 1, 4, 10, QChar('0'))));

    // Ctrl+End: the last row, the oldest, read from the end of the list;
    // the pages between are never read.
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(table->currentIndex().row(), kRows - 1);
    QCOMPARE(table->model()->index(kRows - 1, RecordTableModel::message).data().toString(),
             QString("Step0000"));
    QVERIFY(details->toPlainText().endsWith("Log of Step0000\n"));
    QVERIFY2(model->pages_read() <= 3, qPrintable(QString::number(model->pages_read())));
    // Up a screen with the keys, then a click on a row further up.
    QTest::keyClick(table, Qt::Key_PageUp);
    const int after_page_up = table->currentIndex().row();
    QVERIFY(after_page_up < kRows - 1);
    QVERIFY(details->toPlainText().endsWith(
        QString("Log of Step%1\n").arg(kRows - 1 - after_page_up, 4, 10, QChar('0'))));
    const QModelIndex above = table->indexAt(QPoint(5, 5));
    QVERIFY(above.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(above).center());
    QCOMPARE(table->currentIndex().row(), above.row());
    QVERIFY(details->toPlainText().endsWith(
        QString("Log of Step%1\n").arg(kRows - 1 - above.row(), 4, 10, QChar('0'))));

    // The text filter keeps the selected row where it is in the new list.
    const QString selected = QString("Step%1").arg(kRows - 1 - above.row(), 4, 10, QChar('0'));
    part<QLineEdit>(window, "serial_filter")->setFocus();
    QTest::keyClicks(
        part<QLineEdit>(window, "serial_filter"),
        table->model()->index(above.row(), RecordTableModel::serial).data().toString());
    const int of_unit = (kRows + 6) / 7;
    QVERIFY(table->model()->rowCount() >= of_unit - 1 && table->model()->rowCount() <= of_unit);
    QVERIFY(part<QLabel>(window, "status_label")
                ->text()
                .startsWith(
                    QString("%1 of %2 operations in ").arg(table->model()->rowCount()).arg(kRows)));
    QCOMPARE(table->model()
                 ->index(table->currentIndex().row(), RecordTableModel::message)
                 .data()
                 .toString(),
             selected);
    QVERIFY(details->toPlainText().endsWith("Log of " + selected + "\n"));
    // A word no row holds: none listed, nothing selected, no details.
    QTest::keyClicks(part<QLineEdit>(window, "text_filter"), "\"nowhere\" OR");
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(details->toPlainText(), QString());
    QVERIFY(part<QLabel>(window, "status_label")->text().startsWith(QString("0 of %1").arg(kRows)));
  }

  // Words the program does not know (a newer program's row) are shown as
  // stored, "unknown" when empty; a row still "started" as interrupted.
  void unknown_words_and_unfinished_rows_are_shown_as_they_are() {
    RecordRow started = make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417",
                                 RecordOperation::constants_load, "pump.cst", "");
    started.result = RecordResult::started;
    add_rows({started,
              make_row("2026-12-02T10:00:00.000Z", "MRZ3-000417", RecordOperation::firmware_load,
                       "VTR-FAN.hex", "Verified."),
              make_row("2026-12-03T10:00:00.000Z", "MRZ3-000417", RecordOperation::firmware_load,
                       "other.hex", "")});
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 names on every system (c_str() is wide on Windows).
    const std::u8string file = (data_->path() / kDatabaseFileName).u8string();
    QCOMPARE(sqlite3_open(reinterpret_cast<const char*>(file.c_str()), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "UPDATE operations SET operation = 'firmware verify', result = "
                          "'postponed' WHERE file_name = 'VTR-FAN.hex';"
                          "UPDATE operations SET operation = '', result = '' WHERE file_name = "
                          "'other.hex';",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QTableView* table = part<QTableView>(window, "table");
    QCOMPARE(column(table, RecordTableModel::operation),
             QStringList({"unknown", "firmware verify", "constants load"}));
    QCOMPARE(column(table, RecordTableModel::result),
             QStringList({"unknown", "postponed", "interrupted"}));
    table->selectRow(1);
    QVERIFY(part<QPlainTextEdit>(window, "details")
                ->toPlainText()
                .contains("Operation: firmware verify\n"));
    QVERIFY(part<QPlainTextEdit>(window, "details")->toPlainText().contains("Result: postponed\n"));
    // Chosen by operation, a row of an unknown one is no firmware load.
    part<QComboBox>(window, "operation_filter")->setFocus();
    QTest::keyClick(part<QComboBox>(window, "operation_filter"), Qt::Key_Down);  // firmware load
    QCOMPARE(part<QComboBox>(window, "operation_filter")->currentText(), QString("firmware load"));
    QCOMPARE(table->model()->rowCount(), 0);
    QTest::keyClick(part<QComboBox>(window, "operation_filter"), Qt::Key_Down);  // constants load
    QCOMPARE(column(table, RecordTableModel::result), QStringList({"interrupted"}));
  }

  // A firmware load's details name the application before it and after it.
  void the_details_name_the_application_after_a_firmware_load() {
    RecordRow row =
        make_row("2026-12-02T10:00:00.000Z", "MRZ3-000417", RecordOperation::firmware_load,
                 "VTR-FAN.hex", "Loading complete.  Errors = 0");
    row.application_after = "VTR-FAN";
    add_rows({row});
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QTableView* table = part<QTableView>(window, "table");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, RecordTableModel::time)).center());
    QTRY_VERIFY(part<QPlainTextEdit>(window, "details")
                    ->toPlainText()
                    .contains("Application: VTR-PUMP (status 0)\nApplication "
                              "after: VTR-FAN\nOperation: firmware load\n"));
  }

  // The text filter looks in every text of a row, the application a
  // firmware load left in the unit too.
  void the_text_filter_finds_the_application_after_a_firmware_load() {
    RecordRow row = make_row("2026-12-02T10:00:00.000Z", "MRZ3-000417",
                             RecordOperation::firmware_load, "new.hex", "Loading complete.");
    row.application_after = "VTR-FAN";
    add_rows({row, make_row("2026-12-03T10:00:00.000Z", "MRZ3-000417",
                            RecordOperation::constants_save, "saved.cst", "Save complete.")});
    QWidget* window = open_record_window();
    QVERIFY(window);
    auto* table = window->findChild<QTableView*>("table");
    auto* filter = window->findChild<QLineEdit*>("text_filter");
    QVERIFY(table && filter);
    filter->setFocus();
    QTRY_VERIFY(filter->hasFocus());
    QTest::keyClicks(filter, "vtr-fan");
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"new.hex"}));
  }

  // With the net on, Constants > Load takes a backup first and records the
  // load; the window opens the backup's folder and loads the backup back.
  void a_backup_is_taken_listed_and_loaded_back() {
    set_record_enabled(true);
    const std::vector<uint8_t> before = unit_->eeprom();
    write_eeprom_byte(257, 0x85, connection());  // the unit's tuning differs from the file
    const std::vector<uint8_t> tuned = unit_->eeprom();
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");  // Constants > Load
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(unit_->eeprom(), before);

    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 1);
    part<QTableView>(window, "table")->selectRow(0);
    QVERIFY(part<QPushButton>(window, "open_folder_button")->isEnabled());
    UrlCatcher urls;
    QDesktopServices::setUrlHandler("file", &urls, "open");
    QTest::mouseClick(part<QPushButton>(window, "open_folder_button"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(test::take_messages(), std::string());
    const fs::path folder = urls.opened[0].toLocalFile().toStdString();
    QCOMPARE(folder.parent_path(), data_->path() / kUnitsFolderName);
    QVERIFY(fs::is_directory(folder));

    // The backup holds the tuning as it was before the load; loading it
    // back (after saying Yes) restores it through the ordinary load.
    {
      BoxAnswer yes(QMessageBox::Yes);
      QTest::mouseClick(part<QPushButton>(window, "load_backup_button"), Qt::LeftButton);
      QVERIFY(yes.text.startsWith("Load the backup "));
      QCOMPARE(yes.default_button, QMessageBox::No);
    }
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(unit_->eeprom(), tuned);
    QCOMPARE(frm_load_pgm().windowTitle(), QString("Loading Constants"));
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 2);
  }

  // What the window says of a record it cannot list: none yet, an empty one,
  // a damaged one (left as it is); and of a row whose backup has gone.
  void the_window_says_what_is_wrong_with_the_record() {
    const fs::path file = data_->path() / kDatabaseFileName;
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QCOMPARE(part<QLabel>(window, "status_label")->text(),
             "No operation recorded yet; the record will be kept in " +
                 QString::fromStdString(path_text(data_->path())));
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 0);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    add_rows({});
    window = open_record_window();
    QVERIFY(window);
    QCOMPARE(part<QLabel>(window, "status_label")->text(),
             "0 operations in " + QString::fromStdString(path_text(file)));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (const auto& side : fs::directory_iterator(data_->path())) fs::remove(side.path());
    const std::string garbage = std::string(4096, '\x13') + "not a database";
    test::write_file(file, garbage);
    window = open_record_window();
    QVERIFY(window);
    const QString said = part<QLabel>(window, "status_label")->text();
    QVERIFY2(said.startsWith("The service record " + QString::fromStdString(path_text(file)) +
                             " is damaged"),
             qPrintable(said));
    QVERIFY2(said.contains("It was left as it is"), qPrintable(said));
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 0);
    QVERIFY(!part<QPushButton>(window, "load_backup_button")->isEnabled());
    QCOMPARE(test::read_file(file), garbage);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A row whose backup (and its folder) is gone: both buttons say so.
    fs::remove(file);
    RecordRow row = make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417",
                             RecordOperation::constants_load, "pump.cst", "Loading complete.");
    const fs::path gone =
        data_->path() / kUnitsFolderName / "MRZ3-000417" / "20261201T095959.000Z_VTR-PUMP.cst";
    row.backup_path = path_text(gone);
    add_rows({row});
    const std::vector<uint8_t> before = unit_->eeprom();
    window = open_record_window();
    QVERIFY(window);
    part<QTableView>(window, "table")->selectRow(0);
    QVERIFY(part<QPushButton>(window, "load_backup_button")->isEnabled());
    QTest::mouseClick(part<QPushButton>(window, "load_backup_button"), Qt::LeftButton);
    QCOMPARE(test::take_messages(), "The backup " + path_text(gone) + " is not there any more.\n");
    QTest::mouseClick(part<QPushButton>(window, "open_folder_button"), Qt::LeftButton);
    QCOMPARE(test::take_messages(),
             "The backup folder " + path_text(gone.parent_path()) + " is not there any more.\n");
    QCOMPARE(unit_->eeprom(), before);
  }

  // Without a program to open folders, the folder's path is shown in a box
  // whose text can be selected and copied.
  void without_a_file_manager_the_backup_folder_is_named() {
    set_record_enabled(true);
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    part<QTableView>(window, "table")->selectRow(0);
    const fs::path folder = stored_backup_folder();
    QVERIFY(fs::is_directory(folder));
    // The offscreen platform opens no URLs, as a desktop without a file
    // manager does not.
    QString text;
    Qt::TextInteractionFlags flags;
    Qt::TextFormat format = Qt::AutoText;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !text.isEmpty()) return;
      text = box->text();
      flags = box->textInteractionFlags();
      format = box->textFormat();
      QTest::keyClick(box, Qt::Key_Return);
    });
    watch.start(20);
    part<QPushButton>(window, "open_folder_button")->setFocus();
    QTest::keyClick(part<QPushButton>(window, "open_folder_button"), Qt::Key_Space);
    watch.stop();
    QVERIFY2(text.contains(QString::fromStdString(folder.string())), qPrintable(text));
    QVERIFY(flags & Qt::TextSelectableByMouse);
    QCOMPARE(format, Qt::PlainText);
  }

  // Rows added while the window is open, by this program's operations or by
  // another program, show without Refresh; the selected row stays selected.
  void the_window_shows_operations_done_elsewhere() {
    add_rows({make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_load,
                       "pump.cst", "Loading complete.  Errors = 0")});
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 1);

    // This program's operation, the window open behind the main window.
    set_record_enabled(true);
    main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    main_->context().write_byte(260, 0, connection());
    QTRY_COMPARE(part<QTableView>(window, "table")->model()->rowCount(), 2);
    part<QTableView>(window, "table")->selectRow(1);  // the older row
    const QString selected = part<QPlainTextEdit>(window, "details")->toPlainText();

    // Another program's (vantrelctl's) row: shown once the window is
    // active again.
    add_rows({make_row("2026-12-05T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_save,
                       "saved.cst", "Save complete.  Errors = 0")});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(part<QTableView>(window, "table")->model()->rowCount(), 3);
    QCOMPARE(part<QPlainTextEdit>(window, "details")->toPlainText(), selected);
  }

  // Every window opens wholly on the screen, the frame's title bar too; the
  // test runs again at a larger scale (record_window_tests_scaled).
  void windows_open_wholly_on_their_screen() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Room for a title bar above the window: where the program placed it,
    // and in its height where the system places it.
    auto on_screen = [&](QWidget* w) {
      const QRect g = w->frameGeometry();
      return screen.contains(g) && g.height() + 20 <= screen.height() &&
             (!w->testAttribute(Qt::WA_Moved) || g.top() >= screen.top() + 20);
    };
    QVERIFY2(on_screen(main_.get()), qPrintable(QString("main window %1,%2 %3x%4 on %5x%6")
                                                    .arg(main_->x())
                                                    .arg(main_->y())
                                                    .arg(main_->width())
                                                    .arg(main_->height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QVERIFY(on_screen(window));
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
    QVERIFY(frm_load_pgm().isVisible());
    QVERIFY(on_screen(&frm_load_pgm()));
    write_eeprom_byte(257, 0x85, connection());
    bool review_on_screen = false;
    review([&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
           [&](CompareWindow* review) { review_on_screen = on_screen(review); });
    QVERIFY(review_on_screen);
  }

  void the_details_count_what_the_operation_moved_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("counts");
    const int done = int(RecordResult::done), refused = int(RecordResult::refused);
    QTest::newRow("firmware load") << int(RecordOperation::firmware_load) << done
                                   << "Counts: 193 records, 6144 bytes, 0 errors\n";
    QTest::newRow("constants load")
        << int(RecordOperation::constants_load) << done << "Counts: 20 bytes, 0 errors\n";
    QTest::newRow("constants save")
        << int(RecordOperation::constants_save) << done << "Counts: 20 bytes, 0 errors\n";
    QTest::newRow("byte write") << int(RecordOperation::byte_write) << done << QString();
    QTest::newRow("refused load") << int(RecordOperation::constants_load) << refused << QString();
  }

  // A row's details count what its operation moved: records of a firmware
  // load, bytes of constants; nothing where no count means anything.
  void the_details_count_what_the_operation_moved() {
    QFETCH(int, operation);
    QFETCH(int, result);
    QFETCH(QString, counts);
    RecordRow row = make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417",
                             static_cast<RecordOperation>(operation), "f", "m");
    row.result = static_cast<RecordResult>(result);
    const bool firmware = row.operation == RecordOperation::firmware_load;
    const bool done_row = row.result == RecordResult::done;
    row.records = firmware && done_row ? 193 : 0;
    row.bytes = !done_row ? 0 : firmware ? 6144 : 20;
    if (row.operation == RecordOperation::byte_write) {
      row.address = 260;
      row.old_value = 0;
      row.new_value = 1;
      row.bytes = 1;
    }
    const QString details = row_details(row);
    QVERIFY2(counts.isEmpty() ? !details.contains("Counts:") : details.contains(counts),
             qPrintable(details));
  }

  // Net on or off, a file of another application asks first (No by
  // default) and nothing reaches the unit unless Yes; only the net records
  // the refusal. A file of the unit's application loads as it always did:
  // the unit is sent its bytes and nothing else.
  void another_applications_file_asks_first() {
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find("VTR-PUMP"), 8, "VTR-FAN");
    const fs::path fan = data_->path() / "fan.cst";
    test::write_file(fan, text);
    for (const bool net : {false, true}) {
      set_record_enabled(net);
      const std::size_t rows_before = query_rows().size();
      g_answer = QString::fromStdString(fan.string());
      unit_->clear_trace();
      {
        BoxAnswer no(QMessageBox::No, true);  // Return takes the default
        choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
        QVERIFY2(no.text.contains("application VTR-FAN, but the unit holds VTR-PUMP"),
                 qPrintable(no.text));
        QCOMPARE(no.default_button, QMessageBox::No);
      }
      QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
      std::vector<RecordRow> rows = query_rows();
      QCOMPARE(rows.size(), rows_before + (net ? 1 : 0));
      if (net) QCOMPARE(rows[0].result, RecordResult::refused);

      {
        BoxAnswer yes(QMessageBox::Yes);
        choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
        QVERIFY(!yes.text.isEmpty());
      }
      QCOMPARE(test::count_requests(unit_->requests(), 'W'), 20);
    }

    set_record_enabled(false);
    g_answer = QString::fromStdString(kPumpCst);
    unit_->clear_trace();
    {
      BoxAnswer none(QMessageBox::No);
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QCOMPARE(none.text, QString());
    }
    const auto requests = unit_->requests();
    QCOMPARE(requests.size(), std::size_t(20));
    QCOMPARE(test::count_requests(requests, 'W'), 20);
  }

  // The file's "Application - " line holds the definitions' application
  // text, which need not be the name the unit reports: the unit's own file
  // loads back without a question and compares without a note.
  void the_units_own_file_loads_back_whatever_its_definitions_call_it() {
    set_record_enabled(true);
    for (const char* application : {"Reference Application", "vtr-pump"}) {
      definitions().def_application = application;
      const fs::path saved = data_->path() / (std::string(application) + ".cst");
      g_answer = QString::fromStdString(saved.string());
      save_constants_from_menu(*main_);
      QVERIFY(test::read_file(saved).find(std::string("\r\nApplication - ") + application +
                                          "\r\n") != std::string::npos);
      unit_->clear_trace();
      {
        BoxAnswer no(QMessageBox::No);
        load_constants_from_menu(*main_);
        QCOMPARE(no.text, QString());
      }
      QCOMPARE(test::count_requests(unit_->requests(), 'W'), 20);
      QCOMPARE(query_rows().at(0).result, RecordResult::done);
    }
    for (const char* application : {"Reference Application", "vtr-pump"}) {
      definitions().def_application = application;
      QCOMPARE(compare_note(data_->path() / (std::string(application) + ".cst")), QString());
    }
    // The sample's VTR-PUMP is another application than "Reference
    // Application", and the question names both texts.
    definitions().def_application = "Reference Application";
    g_answer = QString::fromStdString(kPumpCst);
    unit_->clear_trace();
    {
      BoxAnswer no(QMessageBox::No);
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QVERIFY(no.text.contains(
          "application VTR-PUMP, but the unit holds Reference Application.\nLoad it anyway?"));
    }
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
  }

  // A file without an "Application - " line: the load asks as for another
  // application's file, net on or off; Compare with File notes it.
  void a_file_that_names_no_application_is_asked_about() {
    std::string text = test::read_file(kPumpCst);
    text.erase(text.find("Application - VTR-PUMP\r\n"), 24);
    const fs::path bare = data_->path() / "bare.cst";
    test::write_file(bare, text);
    g_answer = QString::fromStdString(bare.string());
    set_record_enabled(true);
    unit_->clear_trace();
    {
      BoxAnswer no(QMessageBox::No, true);
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QCOMPARE(no.text, QString("The file bare.cst names no application, so it may not be a "
                                "constants file of this tool.\nLoad it anyway?"));
      QCOMPARE(no.default_button, QMessageBox::No);
    }
    QCOMPARE(
        test::count_requests(unit_->requests(), 'W') + test::count_requests(unit_->requests(), 'R'),
        0);
    std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::refused);
    QCOMPARE(rows[0].backup_path, std::string());
    QVERIFY(list_backups(data_->path(), "MRZ3-000417").empty());
    {
      BoxAnswer yes(QMessageBox::Yes);
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QVERIFY(!yes.text.isEmpty());
    }
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 20);

    set_record_enabled(false);
    unit_->clear_trace();
    {
      BoxAnswer no(QMessageBox::No, true);
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QVERIFY2(no.text.contains("names no application"), qPrintable(no.text));
    }
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
    QCOMPARE(compare_note(bare), QString("The file names no application, so it is not a constants "
                                         "file of this tool; the unit holds VTR-PUMP."));
  }

  // A firmware image chosen by mistake holds no constants record: refused
  // before the backup and the first byte, net on or off, and not compared.
  void a_file_without_constants_records_is_refused() {
    const std::string hex = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.hex";
    g_answer = QString::fromStdString(hex);
    const QStringList refused = {
        "Writing constants to EEPROM...",
        "Error in file VTR-PUMP.hex at line 194 - the file holds no constants records",
        "Nothing was written.", "Loading failed.  Errors =  1"};
    for (const bool net : {false, true}) {
      set_record_enabled(net);
      unit_->clear_trace();
      choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
      QCOMPARE(test::count_requests(unit_->requests(), 'W') +
                   test::count_requests(unit_->requests(), 'R'),
               0);
      QCOMPARE(part<QPlainTextEdit>(&frm_load_pgm(), "Text1")->toPlainText().split('\n'), refused);
    }
    QVERIFY(list_backups(data_->path(), "MRZ3-000417").empty());
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::refused);
    QCOMPARE(rows[0].bytes, 0LL);

    unit_->clear_trace();
    compare_constants_from_menu(*main_);
    QCOMPARE(test::take_messages(),
             std::string("Error in file VTR-PUMP.hex at line 194 - the file holds no constants "
                         "records\n"));
    QVERIFY(unit_->trace().empty());
  }

  // With the net off, a constants load sends exactly what the plain load
  // sends; with it on, the backup's reads come first.
  void with_the_net_off_a_load_sends_what_it_always_sent() {
    g_answer = QString::fromStdString(kPumpCst);
    const uint8_t seq = connection().seq_num;
    unit_->clear_trace();
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
    const std::vector<std::string> by_menu = unit_->trace();

    // The plain load from the same sequence number on: the same packets.
    unit_->clear_trace();
    connection().seq_num = seq;
    test::RecordingSink plain;
    load_constants(kPumpCst, constants_address_limit(program()), plain, connection());
    QCOMPARE(by_menu.size(), std::size_t(40));  // 20 'W' and their answers
    QCOMPARE(by_menu, unit_->trace());
    QVERIFY(!fs::exists(data_->path() / kDatabaseFileName));

    // With the net on, the backup's exchanges come first.
    set_record_enabled(true);
    unit_->clear_trace();
    connection().seq_num = seq;
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");
    QVERIFY(unit_->trace() != by_menu);
    QCOMPARE(test::count_requests(unit_->requests(), 'R'), 20);
  }

  void an_editors_write_is_recorded_with_the_net_on() {
    main_->context().write_byte(260, 0, connection());
    QVERIFY(query_rows().empty());
    set_record_enabled(true);
    unit_->clear_trace();
    main_->context().write_byte(260, 1, connection());
    // On the wire: the old value read, the new one written, then read back.
    std::string codes;
    for (const auto& r : unit_->requests())
      if (r[1] == 'R' || r[1] == 'W') codes += static_cast<char>(r[1]);
    QCOMPARE(codes, std::string("RWR"));
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].operation, RecordOperation::byte_write);
    QCOMPARE(rows[0].address, 260);
    QCOMPARE(rows[0].old_value, 0);
    QCOMPARE(rows[0].new_value, 1);
  }

  // The Operator field, by its Alt key: kept in the settings, taken by the
  // rows of this program's operations, the login name when empty, and
  // VANTREL_OPERATOR in its place when set. A note typed into the Note box
  // goes to the selected row as a row of its own, the operation's row left
  // as it was; the details show it.
  void the_operator_field_and_the_note_box_by_keyboard() {
    unsetenv("VANTREL_OPERATOR");
    set_record_operator(QString());
    add_rows({make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_load,
                       "pump.cst", "Loading complete.  Errors = 0"),
              make_row("2026-12-02T10:00:00.000Z", "MRZ3-000999", RecordOperation::constants_save,
                       "saved.cst", "Save complete.  Errors = 0")});
    const std::vector<RecordRow> before = query_rows();
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    auto* operator_field = part<QLineEdit>(window, "operator_field");
    QCOMPARE(operator_field->placeholderText(), QString::fromStdString(login_name()));
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(operator_field->hasFocus());
    // The last letter (L with stroke) has no Windows-1252 form: not taken.
    type_text(operator_field, QString("Anna M\u00FCller\u0141"));
    QCOMPARE(operator_field->text(), QString("Anna M\u00FCller"));
    QCOMPARE(record_operator(), QString("Anna M\u00FCller"));

    // The older row, chosen with the keys; the button waits for a text.
    auto* table = part<QTableView>(window, "table");
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->selectionModel()->selectedRows().size(), qsizetype(1));
    QCOMPARE(column(table, RecordTableModel::file).at(table->currentIndex().row()),
             QString("pump.cst"));
    auto* note_field = part<QLineEdit>(window, "note_field");
    auto* add_button = part<QPushButton>(window, "add_note_button");
    QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(note_field->hasFocus());
    QVERIFY(!add_button->isEnabled());
    type_text(note_field, QString("Seal replaced; caf\u00E9 \"ok\""));
    QVERIFY(add_button->isEnabled());
    QTest::keyClick(note_field, Qt::Key_Return);
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(note_field->text(), QString());
    const QString details = part<QPlainTextEdit>(window, "details")->toPlainText();
    const QString noted = " Anna M\u00FCller on " + QString::fromStdString(computer_name()) +
                          " (version " + kVersionText + "): Seal replaced; caf\u00E9 \"ok\"\n";
    QVERIFY2(details.contains("\nNotes:\n") && details.contains(noted), qPrintable(details));
    QVERIFY(!details.contains("Operator: Anna"));  // the row's own operator stays as stored
    // A second one by the button's Alt key.
    QTest::keyClicks(note_field, "Second look");
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(note_field->text(), QString());
    QCOMPARE(column(table, RecordTableModel::file).at(table->currentIndex().row()),
             QString("pump.cst"));

    std::string error;
    auto store = open_service_record(data_->path(), error);
    QVERIFY2(store, error.c_str());
    std::vector<RecordNote> notes;
    QVERIFY(store->notes_of(before[1].uuid, notes, error));
    QCOMPARE(notes.size(), std::size_t(2));
    QCOMPARE(notes[0].text, std::string("Seal replaced; caf\xE9 \"ok\""));
    QCOMPARE(notes[0].operator_name, std::string("Anna M\xFCller"));
    QCOMPARE(notes[0].computer, computer_name());
    QCOMPARE(notes[1].text, std::string("Second look"));
    QVERIFY(store->notes_of(before[0].uuid, notes, error));
    QVERIFY(notes.empty());
    store.reset();
    // The operation's own rows as they were.
    const std::vector<RecordRow> after = query_rows();
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      QCOMPARE(after[i].id, before[i].id);
      QCOMPARE(after[i].uuid, before[i].uuid);
      QCOMPARE(after[i].message, before[i].message);
      QCOMPARE(after[i].operator_name, before[i].operator_name);
    }

    // This program's operations name the operator typed, or the one the
    // environment names, which the field then shows and keeps.
    set_record_enabled(true);
    main_->context().write_byte(260, 1, connection());
    QCOMPARE(query_rows().at(0).operator_name, std::string("Anna M\xFCller"));
    QCOMPARE(query_rows().at(0).computer, computer_name());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setenv("VANTREL_OPERATOR", "Line 3", 1);
    window = open_record_window();
    QVERIFY(window);
    QCOMPARE(part<QLineEdit>(window, "operator_field")->text(), QString("Line 3"));
    QVERIFY(part<QLineEdit>(window, "operator_field")->isReadOnly());
    main_->context().write_byte(260, 2, connection());
    unsetenv("VANTREL_OPERATOR");
    QCOMPARE(query_rows().at(0).operator_name, std::string("Line 3"));
    QCOMPARE(record_operator(), QString("Anna M\u00FCller"));
  }

  // Compare with File reviews the file against the unit, writing nothing: a
  // row a constant that differs, by name, with the unit's and the file's
  // values as the table of all constants shows them, checked; the byte no
  // constant holds after them, not checkable. Space on a row, whichever of
  // its cells is current, and a click on its box check and uncheck it.
  // With a server named, the Sent column marks what waits in the local
  // record; with none it is not there. A click on it keeps the order.
  void the_sent_column_marks_the_rows_that_wait() {
    add_rows({make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_load,
                       "sent.cst", "Loading complete.  Errors = 0"),
              make_row("2026-12-02T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_save,
                       "waits.cst", "Save complete.  Errors = 0")});
    {
      std::string error;
      auto store = open_service_record(data_->path(), error);
      QVERIFY2(store, error.c_str());
      std::vector<RecordRow> rows;
      QVERIFY2(store->query(RecordQuery{}, rows, error), error.c_str());
      QVERIFY2(store->mark_sent({rows.back().uuid}, error), error.c_str());  // the older one
    }
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    QTableView* table = part<QTableView>(window, "table");
    QVERIFY(table->isColumnHidden(RecordTableModel::sent));
    QVERIFY(!part<QCheckBox>(window, "team_check")->isEnabled());
    QVERIFY(!part<QPushButton>(window, "send_button")->isEnabled());

    // The field by its Alt key, the server typed and taken by Return.
    key(Qt::Key_E, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), part<QLineEdit>(window, "server_field"));
    SilentServer server;
    type_text(QApplication::focusWidget(), server.conninfo());
    key(Qt::Key_Return);
    QCOMPARE(record_server(), server.conninfo());
    QVERIFY(!table->isColumnHidden(RecordTableModel::sent));
    QVERIFY(part<QCheckBox>(window, "team_check")->isEnabled());
    QCOMPARE(column(table, RecordTableModel::sent), QStringList({"Not yet", "Yes"}));
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"waits.cst", "sent.cst"}));
    QFont bold = table->font();
    bold.setBold(true);  // the mark, whole
    QVERIFY(table->columnWidth(RecordTableModel::sent) >
            QFontMetrics(bold).horizontalAdvance("Not yet"));
    QVERIFY(part<QLabel>(window, "server_label")
                ->text()
                .startsWith("1 row waits to be sent to anna@127.0.0.1:"));
    table->selectRow(0);
    QVERIFY(part<QPlainTextEdit>(window, "details")
                ->toPlainText()
                .contains("Sent: not yet: waits in this computer's record\n"));

    QHeaderView* header = table->horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(RecordTableModel::sent) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), int(RecordTableModel::time));
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"waits.cst", "sent.cst"}));

    // Emptied, the field names no server: the column goes.
    part<QLineEdit>(window, "server_field")->setFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Delete);
    key(Qt::Key_Return);
    QCOMPARE(record_server(), QString());
    QVERIFY(table->isColumnHidden(RecordTableModel::sent));
  }

  // A server's text that holds a password is refused with a message and
  // never kept, in either form libpq reads.
  void the_server_field_refuses_a_password() {
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    auto* field = part<QLineEdit>(window, "server_field");
    for (const QString& text :
         {QString("host=db.example.com dbname=vantrel user=anna password=s3cret"),
          QString("postgresql://anna:s3cret@db.example.com/vantrel"),
          QString("postgresql://anna@db.example.com/vantrel?password=s3cret")}) {
      key(Qt::Key_E, Qt::AltModifier);
      QCOMPARE(QApplication::focusWidget(), field);
      key(Qt::Key_A, Qt::ControlModifier);
      type_text(field, text);
      key(Qt::Key_Return);
      const std::string message = test::take_messages();
      QVERIFY2(message.find("holds a password") != std::string::npos, message.c_str());
      QVERIFY(message.find("s3cret") == std::string::npos);
      QCOMPARE(record_server(), QString());
      // Nor left on the screen: the field shows the server kept.
      QCOMPARE(field->text(), QString());
      QVERIFY(part<QTableView>(window, "table")->isColumnHidden(RecordTableModel::sent));
    }
    program_settings()->sync();
    QFile kept(program_settings()->fileName());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(!kept.readAll().contains("s3cret"));
  }

  // The push after an operation runs once the result is shown, away from
  // the window: the operation has returned while it still waits for a
  // server that never answers, the window takes keys meanwhile, and its
  // failure is a note under the result, which stands.
  void the_push_after_an_operation_runs_in_the_background() {
    set_record_enabled(true);
    SilentServer server;
    std::string error;
    QVERIFY2(set_record_server(server.conninfo(), error), error.c_str());
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");  // Constants > Load
    QCOMPARE(test::take_messages(), std::string());
    QVERIFY(team_pusher().running());
    const std::string result = frm_load_pgm().log_text();
    QVERIFY(!result.empty());

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    part<QLineEdit>(window, "note_field")->setFocus();
    type_text(part<QLineEdit>(window, "note_field"), "typed");
    QCOMPARE(part<QLineEdit>(window, "note_field")->text(), QString("typed"));

    QTRY_VERIFY_WITH_TIMEOUT(!team_pusher().running(), 10000);
    const std::string shown = frm_load_pgm().log_text();
    QVERIFY(shown.starts_with(result));
    const std::string note = shown.substr(result.size());
    QVERIFY2(note.starts_with("The record was not sent to anna@127.0.0.1:"), note.c_str());
    QVERIFY2(note.ends_with("for the next push (vantrelctl record push).\r\n"), note.c_str());
    QTRY_VERIFY(part<QLabel>(window, "server_label")
                    ->text()
                    .startsWith("The record was not sent to anna@127.0.0.1:"));
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::done);
    QVERIFY(rows[0].unsent);
    QTRY_COMPARE(column(part<QTableView>(window, "table"), RecordTableModel::sent),
                 QStringList({"Not yet"}));
  }

  // The window's calls to a server that logs in and then never answers again
  // (nor a request to cancel), each given up at its deadline (1 s here, the
  // push's 2 s): the team's list asked for in the background while the
  // window takes keys, then said to have failed; Send Now; and the window
  // closed with the program while a push waits, the program ending all the
  // same. The row that waited still waits.
  void a_server_that_stops_answering_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("the team's list") << "list";
    QTest::newRow("Send Now") << "send";
    QTest::newRow("closing the window") << "close";
  }
  void a_server_that_stops_answering() {
    QFETCH(QString, call);
    add_rows({make_row("2026-12-01T10:00:00.000Z", "MRZ3-000417", RecordOperation::constants_load,
                       "waits.cst", "Loading complete.  Errors = 0")});
    test::StalledServer server(test::StalledServer::Stall::after_login);
    std::string error;
    QVERIFY2(set_record_server(QString::fromStdString(server.conninfo()), error), error.c_str());
    setenv(kRecordTimeoutVariable, "1", 1);
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    const auto start = std::chrono::steady_clock::now();
    auto* label = part<QLabel>(window, "server_label");
    if (call == "list") {
      HangGuard guard("the team's list", std::chrono::seconds(60));
      key(Qt::Key_M, Qt::AltModifier);  // Show the team's rows
      QTRY_VERIFY(part<QCheckBox>(window, "team_check")->isChecked());
      QVERIFY2(part<QLabel>(window, "status_label")
                   ->text()
                   .startsWith("Asking the team's record on anna@127.0.0.1:"),
               qPrintable(part<QLabel>(window, "status_label")->text()));
      // The window takes keys while the server is asked.
      part<QLineEdit>(window, "note_field")->setFocus();
      type_text(part<QLineEdit>(window, "note_field"), "typed");
      QCOMPARE(part<QLineEdit>(window, "note_field")->text(), QString("typed"));
      QTRY_VERIFY_WITH_TIMEOUT(label->text().contains("did not answer in time"), 20000);
      QVERIFY(!part<QCheckBox>(window, "team_check")->isChecked());
      QCOMPARE(column(part<QTableView>(window, "table"), RecordTableModel::file),
               QStringList({"waits.cst"}));
    } else if (call == "send") {
      HangGuard guard("Send Now", std::chrono::seconds(60));
      // The button's click comes a moment after its Alt key.
      QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);  // Send Now
      QTRY_COMPARE(label->text(), QString("Sending the waiting rows…"));
      QVERIFY(team_pusher().running());
      QTRY_VERIFY_WITH_TIMEOUT(!team_pusher().running(), 20000);
      QTRY_VERIFY(label->text().startsWith("The record was not sent to anna@127.0.0.1:"));
      QVERIFY2(label->text().contains("did not answer in time"), qPrintable(label->text()));
    } else {
      QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);  // Send Now
      QTRY_VERIFY(team_pusher().running());
      window->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // The program ends: its pusher waits for the push that runs.
      HangGuard guard("the end of the program", std::chrono::seconds(60));
      delete &team_pusher();
    }
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
    unsetenv(kRecordTimeoutVariable);
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QVERIFY(rows[0].unsent);
  }

  // Two laptops and the team's server (run by record_window_team_tests,
  // which starts the tests' own server). On the first, a constants load
  // whose row waits until the server is named and Send Now sends it, with
  // its backup; on the second, the team's rows, for which the server asks
  // a password (the dialog; nothing keeps it), and the first laptop's backup
  // loaded into this unit byte for byte, with this laptop's own backup and
  // row first.
  void the_teams_rows_and_a_team_backup() {
#ifndef TEAM_SERVER_STATE
    QSKIP("built without libpq");
#else
    if (!std::getenv("VANTREL_TEAM_WINDOW_TEST")) QSKIP("run by record_window_team_tests");
    bool found = false;
    std::string why;
    const auto server = test::TeamServer::find(found, why);
    QVERIFY2(found, why.c_str());
    const std::string db = "window_team";
    const std::string login = "window_anna";
    server.admin("postgres", "DROP DATABASE IF EXISTS " + db);
    server.admin("postgres", "DROP ROLE IF EXISTS " + login);
    QCOMPARE(server.admin("postgres", "CREATE DATABASE " + db), std::string());
    std::string error;
    {
      // As init-server makes it, by the administrator.
      setenv(kRecordServerVariable, server.socket_conninfo(db).c_str(), 1);
      TeamServer admin;
      const bool resolved = resolve_team_server("", admin, error);
      unsetenv(kRecordServerVariable);
      QVERIFY2(resolved, error.c_str());
      auto team = connect_team_record(admin, std::chrono::steady_clock::now() + kPushDeadline * 5,
                                      {}, error, TeamSchemaCheck::skipped);
      QVERIFY2(team, error.c_str());
      QVERIFY2(team->init_server(error), error.c_str());
    }
    QCOMPARE(server.admin(db, "CREATE ROLE " + login +
                                  " LOGIN PASSWORD 'pw-window' IN ROLE vantrel_engineer"),
             std::string());

    // The first laptop, offline: the row and its backup wait.
    const fs::path first = data_->path() / "first";
    const fs::path second = data_->path() / "second";
    setenv("VANTREL_DATA_DIR", first.string().c_str(), 1);
    set_record_enabled(true);
    write_eeprom_byte(257, 0x85, connection());
    const std::vector<uint8_t> tuned = unit_->eeprom();
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");  // Constants > Load
    QCOMPARE(test::take_messages(), std::string());
    QVERIFY(unit_->eeprom() != tuned);
    QVERIFY(!team_pusher().running());  // no server named: nothing to send

    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    auto* field = part<QLineEdit>(window, "server_field");
    key(Qt::Key_E, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), field);
    type_text(field, QString::fromStdString(server.socket_conninfo(db, login)));
    key(Qt::Key_Return);
    QTableView* table = part<QTableView>(window, "table");
    QCOMPARE(column(table, RecordTableModel::sent), QStringList({"Not yet"}));
    key(Qt::Key_D, Qt::AltModifier);  // Send Now
    QTRY_VERIFY_WITH_TIMEOUT(!team_pusher().running(), 10000);
    QTRY_COMPARE(column(table, RecordTableModel::sent), QStringList({"Yes"}));
    QCOMPARE(part<QLabel>(window, "server_label")->text(), QString());
    // A note on the row sent by another login in this one's name: who sent
    // it shows beside the name it gives.
    QCOMPARE(server.admin(db, "INSERT INTO vantrel.notes (uuid, operation_uuid, time_utc, operator,"
                              " computer, tool_version, text) SELECT"
                              " '00000000-0000-4000-8000-0000000000aa', uuid,"
                              " '2026-12-17T11:00:00.000Z', '" +
                                  login + "', 'BENCH', '1.1.0', 'not mine' FROM vantrel.operations"),
             std::string());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The second laptop reaches the server over TCP, where it asks for the
    // password.
    setenv("VANTREL_DATA_DIR", second.string().c_str(), 1);
    QVERIFY2(set_record_server(QString::fromStdString(server.tcp_conninfo(db, login)), error),
             error.c_str());
    window = open_record_window();
    QVERIFY(window);
    table = part<QTableView>(window, "table");
    QCOMPARE(table->model()->rowCount(), 0);
    QString asked;
    {
      test::ModalWatcher password([&asked](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (!dialog) {
          w->close();
          return;
        }
        asked = dialog->labelText();
        QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
        type_text(QApplication::focusWidget(), "pw-window");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      });
      // The box's click comes a moment after its Alt key, then the dialog.
      QTest::keyClick(window, Qt::Key_M, Qt::AltModifier);  // Show the team's rows
      QTRY_VERIFY(part<QCheckBox>(window, "team_check")->isChecked());
      // Connected in the background: the dialog comes when the server asks.
      QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 10000);
    }
    QVERIFY2(asked.contains("window_anna@127.0.0.1"), qPrintable(asked));
    window->activateWindow();  // the dialog gone
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(test::take_messages(), std::string());
    QTRY_COMPARE(table->model()->rowCount(), 1);
    QTRY_COMPARE(column(table, RecordTableModel::sent), QStringList({"Yes"}));
    QCOMPARE(column(table, RecordTableModel::file), QStringList({"VTR-PUMP.cst"}));
    QVERIFY2(part<QLabel>(window, "status_label")
                 ->text()
                 .startsWith("1 operations in the team's record on window_anna@127.0.0.1:"),
             qPrintable(part<QLabel>(window, "status_label")->text()));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, RecordTableModel::time)).center());
    QTRY_VERIFY(part<QPlainTextEdit>(window, "details")
                    ->toPlainText()
                    .contains(QString("Sent by: ") + QString::fromStdString(login) + "\n"));
    QVERIFY2(part<QPlainTextEdit>(window, "details")
                 ->toPlainText()
                 .contains(QString::fromStdString(login) + " (sent by postgres) on BENCH"),
             qPrintable(part<QPlainTextEdit>(window, "details")->toPlainText()));
    QVERIFY(!part<QPushButton>(window, "open_folder_button")->isEnabled());
    QVERIFY(!part<QPushButton>(window, "add_note_button")->isEnabled());
    QVERIFY(part<QPushButton>(window, "load_backup_button")->isEnabled());
    {
      BoxAnswer yes(QMessageBox::Yes);
      QTest::keyClick(window, Qt::Key_L, Qt::AltModifier);  // Load Backup into Unit
      QTRY_VERIFY2(!yes.text.isEmpty(), test::take_messages().c_str());
      QVERIFY2(yes.text.contains("of unit MRZ3-"), qPrintable(yes.text));
    }
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(unit_->eeprom(), tuned);
    // The team's backup was fetched into this laptop's data folder.
    int fetched = 0;
    for (const auto& entry : fs::directory_iterator(second / kTeamBackupsFolderName))
      fetched += entry.path().extension() == ".cst" ? 1 : 0;
    QCOMPARE(fetched, 1);
    // This laptop's own load: its backup and row, waiting (its push has no
    // password) before the team's row.
    std::vector<RecordRow> rows;
    auto store = open_service_record(second, error);
    QVERIFY2(store && store->query(RecordQuery{}, rows, error), error.c_str());
    store.reset();
    QCOMPARE(rows.size(), std::size_t(1));
    QVERIFY(!rows[0].backup_path.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!team_pusher().running(), 10000);
    QTRY_COMPARE(column(table, RecordTableModel::sent), QStringList({"Not yet", "Yes"}));
    program_settings()->sync();
    QFile kept(program_settings()->fileName());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(!kept.readAll().contains("pw-window"));
#endif
  }

  void the_review_lists_the_differing_constants_by_name() {
    write_eeprom_byte(257, 0x85, connection());
    write_eeprom_byte(259, 0x07, connection());
    write_eeprom_byte(270, 0x42, connection());
    g_answer = QString::fromStdString(kPumpCst);
    unit_->clear_trace();
    QStringList toggled;
    const ReviewSeen seen = review(
        [&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
        [&](CompareWindow* window) {
          auto* table = part<QTableWidget>(window, "differences");
          QVERIFY(table->hasFocus());
          table->setCurrentCell(1, CompareWindow::kFile);
          QTest::keyClick(table, Qt::Key_Space);
          toggled << review_rows(window).join("\n");
          QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, check_box_centre(table, 0));
          toggled << review_rows(window).join("\n");
          QVERIFY(!part<QPushButton>(window, "load_button")->isEnabled());
          // Check All by its key, then Space on the byte outside: no box.
          key(Qt::Key_A, Qt::AltModifier);  // the button's click comes a moment later
          QTRY_VERIFY(part<QPushButton>(window, "load_button")->isEnabled());
          table->setCurrentCell(2, CompareWindow::kConstant);
          QTest::keyClick(table, Qt::Key_Space);
          toggled << review_rows(window).join("\n");
        });
    QCOMPARE(seen.title, QString("Compare with File - VTR-PUMP.cst"));
    QCOMPARE(seen.before,
             QStringList({"[x] Pressure sensor offset | -5 | 0 | 0101 (257)",
                          "[x] Speed trim | Automatic trim: 7 | Automatic trim: -5 | 0103 (259)",
                          "    (outside any constant) | 42 | 00 | 010E (270)"}));
    QCOMPARE(seen.summary, QString("3 bytes differ, 20 bytes compared"));
    QCOMPARE(toggled,
             QStringList({"[x] Pressure sensor offset | -5 | 0 | 0101 (257)\n"
                          "[ ] Speed trim | Automatic trim: 7 | Automatic trim: -5 | 0103 (259)\n"
                          "    (outside any constant) | 42 | 00 | 010E (270)",
                          "[ ] Pressure sensor offset | -5 | 0 | 0101 (257)\n"
                          "[ ] Speed trim | Automatic trim: 7 | Automatic trim: -5 | 0103 (259)\n"
                          "    (outside any constant) | 42 | 00 | 010E (270)",
                          seen.before.join("\n")}));
    QCOMPARE(seen.report, QString());
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
    QCOMPARE(test::count_requests(unit_->requests(), 'R'), 20);
  }

  // The window that shows an operation's result is in front when the result
  // comes: the log after a load that failed (a second time too, the log
  // window reused behind the main window), the review after Load Checked,
  // with the log under it.
  void the_window_with_the_result_is_in_front() {
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    const fs::path bad = data_->path() / "bad.hex";
    test::write_file(bad, ":10000000ZZ\r\n");
    g_answer = QString::fromStdString(bad.string());
    QList<QWidget*> active;
    for (int round = 0; round < 2; ++round) {
      choose_menu_item(*main_, Qt::Key_P, "mnuLoadItem");
      QVERIFY(frm_load_pgm().isVisible());
      QVERIFY(frm_load_pgm().log_text().find("Error in file bad.hex") != std::string::npos);
      QTest::qWait(50);
      active << QApplication::activeWindow();
    }
    QCOMPARE(active, QList<QWidget*>({&frm_load_pgm(), &frm_load_pgm()}));

    write_eeprom_byte(257, 0x85, connection());
    g_answer = QString::fromStdString(kPumpCst);
    QWidget* active_after_load = nullptr;
    QWidget* review_window = nullptr;
    review([&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
           [&](CompareWindow* window) {
             review_window = window;
             key(Qt::Key_L, Qt::AltModifier);  // Load Checked
             QTRY_VERIFY(!part<QPushButton>(window, "load_button")->isEnabled());
             QTRY_VERIFY(frm_load_pgm().isVisible());
             QTest::qWait(50);
             active_after_load = QApplication::activeWindow();
           });
    QVERIFY(review_window);
    QCOMPARE(active_after_load, review_window);
    QCOMPARE(unit_->eeprom()[257], uint8_t(0x00));
  }

  // The review opens wide enough for every column, the File column of a
  // bit-switch row too, as far as the screen allows; a setting byte outside
  // a constant's choices (an unprogrammed 0xFF) is named as such, not as the
  // first setting.
  void the_review_shows_every_column_and_a_byte_outside_the_choices() {
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find(":100100032F"), 11, ":1001000301");  // one alarm bit
    const fs::path file = data_->path() / "tuned.cst";
    test::write_file(file, text);
    write_eeprom_byte(256, 0x02, connection());
    write_eeprom_byte(260, 0xFF, connection());
    g_answer = QString::fromStdString(file.string());
    QString hidden;
    const ReviewSeen seen =
        review([&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
               [&](CompareWindow* window) {
                 auto* table = part<QTableWidget>(window, "differences");
                 const QRect screen = window->screen()->availableGeometry();
                 QVERIFY(screen.contains(window->frameGeometry()));
                 for (int c = 0; c < CompareWindow::kColumns; ++c) {
                   if (table->isColumnHidden(c)) continue;
                   const int right = table->columnViewportPosition(c) + table->columnWidth(c);
                   if (right > table->viewport()->width())
                     hidden += QString("column %1 ends at %2 of %3 (window %4 of screen %5); ")
                                   .arg(c)
                                   .arg(right)
                                   .arg(table->viewport()->width())
                                   .arg(window->width())
                                   .arg(screen.width());
                 }
               });
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden));
    QCOMPARE(seen.before,
             QStringList({"[x] Alarm relay enables | 00000010  Trips: Over pressure | "
                          "00000001  Trips: Dry running | 0100 (256)",
                          "[x] Rotation direction | FF: no setting | Clockwise | 0104 (260)"}));
  }

  // Load Checked writes the checked constants' bytes and nothing else,
  // through the ordinary load: with the net on a backup first, the row
  // naming the constants loaded; each is read back; the report says what
  // was loaded and what was not applied.
  void load_checked_writes_only_the_checked_constants() {
    set_record_enabled(true);
    write_eeprom_byte(257, 0x85, connection());
    write_eeprom_byte(259, 0x07, connection());
    write_eeprom_byte(270, 0x42, connection());
    const std::vector<uint8_t> tuned = unit_->eeprom();
    g_answer = QString::fromStdString(kPumpCst);
    unit_->clear_trace();
    const ReviewSeen seen =
        review([&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
               [&](CompareWindow* window) {
                 auto* table = part<QTableWidget>(window, "differences");
                 table->setCurrentCell(1, CompareWindow::kConstant);
                 QTest::keyClick(table, Qt::Key_Space);  // Speed trim stays as the unit holds it
                 unit_->clear_trace();
                 key(Qt::Key_L, Qt::AltModifier);  // Load Checked
                 QTRY_VERIFY(!part<QPushButton>(window, "load_button")->isEnabled());
               });
    QCOMPARE(test::take_messages(), std::string());
    // The backup's 20 reads, the one byte written, its read-back.
    QStringList written;
    for (const std::string& e : test::exchanges(unit_->requests()))
      if (e.starts_with("W")) written << QString::fromStdString(e);
    QCOMPARE(written, QStringList({"W 257 0x00"}));
    std::vector<uint8_t> expected = tuned;
    expected[257] = 0x00;
    QCOMPARE(unit_->eeprom(), expected);
    QCOMPARE(seen.after,
             QStringList({"    Pressure sensor offset | -5 | 0 | 0101 (257) | loaded",
                          "    Speed trim | Automatic trim: 7 | Automatic trim: -5 | 0103 (259) | "
                          "not applied: unchecked",
                          "    (outside any constant) | 42 | 00 | 010E (270) | "
                          "not applied: outside the definitions"}));
    QCOMPARE(seen.report, QString("Loaded: Pressure sensor offset.\n"
                                  "Not applied: Speed trim (unchecked); 1 byte outside the "
                                  "definitions."));
    QCOMPARE(frm_load_pgm().windowTitle(), QString("Loading Constants"));
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].operation, RecordOperation::constants_load);
    QCOMPARE(rows[0].result, RecordResult::done);
    QCOMPARE(rows[0].bytes, 1LL);
    QCOMPARE(
        rows[0].message,
        std::string("Loading complete.  Errors = 0 Constants loaded: Pressure sensor offset."));
    QVERIFY(!rows[0].backup_path.empty());
    std::string backup, error;
    QVERIFY(read_whole_file(rows[0].backup_path, kMaxConstantsFileSize, backup, error));
    QVERIFY(backup.find(":100100032F850107") != std::string::npos);  // the unit as it was
  }

  // A worn cell answers the write but keeps its old byte: the read-back
  // finds it, and the report and the row say the constant was not kept.
  void a_constant_the_unit_did_not_keep_is_reported() {
    unit_.reset();
    unit_ = std::make_unique<test::SimUnit>("worn=257");
    unit_->open();
    set_record_enabled(true);
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find(":100100032F000185"), 17, ":100100032F050185");  // offset 5
    text.replace(text.find(":0401100300"), 11, ":0401100301");              // a byte outside
    const fs::path file = data_->path() / "tuned.cst";
    test::write_file(file, text);
    g_answer = QString::fromStdString(file.string());
    write_eeprom_byte(259, 0x07, connection());
    const ReviewSeen seen =
        review([&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); },
               [&](CompareWindow* window) {
                 unit_->clear_trace();
                 QTest::mouseClick(part<QPushButton>(window, "load_button"), Qt::LeftButton);
               });
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 3);  // 257, 258, 259
    QCOMPARE(unit_->eeprom()[257], uint8_t(0x00));
    QCOMPARE(unit_->eeprom()[259], uint8_t(0x85));
    QCOMPARE(unit_->eeprom()[272], uint8_t(0x00));
    QCOMPARE(seen.after,
             QStringList({"    Pressure sensor offset | 0 | 5 | 0101 (257) | "
                          "not kept by the unit",
                          "    Speed trim | Automatic trim: 7 | Automatic trim: -5 | 0103 (259) | "
                          "loaded",
                          "    (outside any constant) | 00 | 01 | 0110 (272) | "
                          "not applied: outside the definitions"}));
    QCOMPARE(seen.report,
             QString("Loaded: Speed trim.\n"
                     "Not kept by the unit (read back different: a worn cell?): Pressure sensor "
                     "offset.\n"
                     "Not applied: 1 byte outside the definitions."));
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::failed);
    // The row says what the report says: the worn cell's constant not loaded.
    QCOMPARE(rows[0].message, std::string("Read back: 1 byte differs, 3 bytes compared. Constants "
                                          "loaded: Speed trim. Not kept by the unit: Pressure "
                                          "sensor offset."));
  }

  // Another application's file is reviewed with the note, and Load Checked
  // asks as Constants > Load asks, net on or off: No writes nothing (the net
  // records the refusal), Yes loads.
  void load_checked_asks_about_another_applications_file() {
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find("VTR-PUMP"), 8, "VTR-FAN");
    const fs::path fan = data_->path() / "fan.cst";
    test::write_file(fan, text);
    g_answer = QString::fromStdString(fan.string());
    write_eeprom_byte(257, 0x85, connection());
    set_record_enabled(true);
    const auto load = [&](CompareWindow* window) {
      unit_->clear_trace();
      QTest::mouseClick(part<QPushButton>(window, "load_button"), Qt::LeftButton);
    };
    const auto open = [&] { choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item"); };
    ReviewSeen seen = review(open, load, QMessageBox::No);
    QCOMPARE(seen.note, QString("The file holds the constants of application VTR-FAN; the unit "
                                "holds VTR-PUMP."));
    QVERIFY2(seen.asked.contains("application VTR-FAN, but the unit holds VTR-PUMP"),
             qPrintable(seen.asked));
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
    QCOMPARE(seen.report, QString("Nothing was loaded: The file holds the constants of "
                                  "application VTR-FAN; the unit holds VTR-PUMP."));
    QCOMPARE(seen.after.at(0),
             QString("[x] Pressure sensor offset | -5 | 0 | 0101 (257) | not loaded"));
    std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::refused);

    set_record_enabled(false);
    seen = review(open, load, QMessageBox::No);
    QVERIFY2(seen.asked.contains("application VTR-FAN, but the unit holds VTR-PUMP"),
             qPrintable(seen.asked));
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 0);
    QCOMPARE(query_rows().size(), std::size_t(1));
    seen = review(open, load, QMessageBox::Yes);
    QVERIFY(!seen.asked.isEmpty());
    QCOMPARE(test::count_requests(unit_->requests(), 'W'), 1);
    QCOMPARE(seen.report, QString("Loaded: Pressure sensor offset."));
  }

  // A backup's Review and Load... opens the review of that backup against
  // the unit; its Load Checked puts the unit's constants back.
  void a_backup_is_reviewed_and_loaded() {
    set_record_enabled(true);
    write_eeprom_byte(257, 0x85, connection());
    const std::vector<uint8_t> tuned = unit_->eeprom();
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, "mnuLoad_const_Item");  // the backup holds the tuning
    QCOMPARE(unit_->eeprom()[257], uint8_t(0x00));
    ServiceRecordWindow* window = open_record_window();
    QVERIFY(window);
    part<QTableView>(window, "table")->selectRow(0);
    auto* button = part<QPushButton>(window, "review_backup_button");
    QVERIFY(button->isEnabled());
    const std::string backup = query_rows().at(0).backup_path;
    const ReviewSeen seen = review([&] { QTest::mouseClick(button, Qt::LeftButton); },
                                   [&](CompareWindow* review) {
                                     key(Qt::Key_L, Qt::AltModifier);
                                     QTRY_VERIFY(!part<QLabel>(review, "report")->isHidden());
                                   });
    QCOMPARE(seen.title,
             "Compare with File - " + QString::fromStdString(fs::path(backup).filename().string()));
    QCOMPARE(seen.before, QStringList({"[x] Pressure sensor offset | 0 | -5 | 0101 (257)"}));
    QCOMPARE(seen.report, QString("Loaded: Pressure sensor offset."));
    QCOMPARE(unit_->eeprom(), tuned);
    // The load is in the record, which the window shows.
    QCOMPARE(part<QTableView>(window, "table")->model()->rowCount(), 2);
    QVERIFY(query_rows().at(0).message.ends_with("Constants loaded: Pressure sensor offset."));

    // And by its key: the same review.
    part<QTableView>(window, "table")->selectRow(1);
    const ReviewSeen again = review(
        [&] {
          window->activateWindow();
          QVERIFY(QTest::qWaitForWindowActive(window));
          key(Qt::Key_V, Qt::AltModifier);
        },
        {});
    QCOMPARE(again.title, seen.title);
  }

  // A file of another application is compared all the same, with a note;
  // Escape closes the window.
  void compare_notes_another_applications_file() {
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find("VTR-PUMP"), 8, "VTR-FAN");
    const fs::path fan = data_->path() / "fan.cst";
    test::write_file(fan, text);
    g_answer = QString::fromStdString(fan.string());
    QString note;
    bool closed_by_escape = false;
    test::ModalWatcher watcher([&](QWidget* w) {
      auto* compare = qobject_cast<CompareWindow*>(w);
      if (!compare || closed_by_escape) return;
      QVERIFY(QTest::qWaitForWindowActive(compare));
      if (auto* label = compare->findChild<QLabel*>("application_note")) note = label->text();
      QTest::keyClick(compare, Qt::Key_Escape);
      closed_by_escape = !compare->isVisible();
    });
    choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item");
    QVERIFY(closed_by_escape);
    QCOMPARE(note, QString("The file holds the constants of application VTR-FAN; the unit holds "
                           "VTR-PUMP."));
  }

  void compare_refuses_a_malformed_file() {
    const fs::path bad = data_->path() / "bad.cst";
    test::write_file(bad, "Constants file created by Vantrel\r\n:0201010300FF\r\n:00000001FF\r\n");
    g_answer = QString::fromStdString(bad.string());
    unit_->clear_trace();
    choose_menu_item(*main_, Qt::Key_C, "mnuCompare_const_Item");
    QCOMPARE(test::take_messages(),
             std::string("Error in file bad.cst at line 2 - the line's length does not agree "
                         "with its byte count\n"));
    QVERIFY(unit_->trace().empty());
  }

 private:
  ServiceRecordWindow* open_record_window() {
    choose_menu_item(*main_, Qt::Key_T, "mnuService_record_Item");  // Tools > Service Record
    ServiceRecordWindow* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = qobject_cast<ServiceRecordWindow*>(w); r && r->isVisible()) window = r;
    if (window && !QTest::qWaitForWindowActive(window)) return nullptr;
    return window;
  }

  // What a review showed before the steps and after them: its rows as
  // "[x] name | unit | file | bytes" (and " | result" once a load has said
  // it; "[ ]" unchecked, blank for no box), its counts, the note and the
  // load's report; and the question a load asked.
  struct ReviewSeen {
    QString title, summary, note, report, asked;
    QStringList before, after;
  };

  static QStringList review_rows(CompareWindow* window) {
    auto* table = part<QTableWidget>(window, "differences");
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
      QTableWidgetItem* first = table->item(r, 0);
      QString row = !(first->flags() & Qt::ItemIsUserCheckable) ? "    "
                    : first->checkState() == Qt::Checked        ? "[x] "
                                                                : "[ ] ";
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c)
        if (!table->isColumnHidden(c)) cells << table->item(r, c)->text();
      rows << row + cells.join(" | ");
    }
    return rows;
  }

  // Where a person clicks to check or uncheck a row.
  static QPoint check_box_centre(QTableWidget* table, int row) {
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.rect = table->visualItemRect(table->item(row, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = table->item(row, 0)->text();
    return table->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table)
        .center();
  }

  // Opens the review by `open`, and once it is active takes `steps` in it
  // from its own event loop, as a person's next steps, so that a question a
  // step raises is answered with `answer`; then closes it by Escape.
  ReviewSeen review(const std::function<void()>& open,
                    const std::function<void(CompareWindow*)>& steps,
                    QMessageBox::StandardButton answer = QMessageBox::No) {
    ReviewSeen seen;
    bool opened = false;
    test::ModalWatcher watcher([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        seen.asked = box->text();
        box->button(answer)->click();
        return;
      }
      auto* window = qobject_cast<CompareWindow*>(w);
      if (!window || opened) return;
      opened = true;
      QTimer::singleShot(0, window, [&, window] {
        QVERIFY(QTest::qWaitForWindowActive(window));
        seen.title = window->windowTitle();
        seen.summary = part<QLabel>(window, "summary")->text();
        if (auto* note = window->findChild<QLabel*>("application_note")) seen.note = note->text();
        seen.before = review_rows(window);
        if (steps) steps(window);
        seen.after = review_rows(window);
        if (!part<QLabel>(window, "report")->isHidden())
          seen.report = part<QLabel>(window, "report")->text();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
      });
    });
    open();
    // A button pressed by its Alt key clicks a moment later.
    if (!QTest::qWaitFor([&] { return opened; })) qWarning("the review did not open");
    return seen;
  }

  // The note Compare with File shows above its list for `file`; empty for
  // none.
  QString compare_note(const fs::path& file) {
    g_answer = QString::fromStdString(file.string());
    QString note;
    bool seen = false;
    {
      BoxAnswer watch(QMessageBox::Ok);
      watch.seen = [&](QWidget* w) {
        auto* compare = qobject_cast<CompareWindow*>(w);
        if (!compare) return;
        seen = true;
        if (auto* label = compare->findChild<QLabel*>("application_note")) note = label->text();
      };
      compare_constants_from_menu(*main_);
    }
    if (!seen) qWarning("Compare with File did not open");
    return seen ? note : QString("(not compared)");
  }

  void add_rows(std::vector<RecordRow> rows) {
    std::string error;
    auto store = open_service_record(data_->path(), error);
    QVERIFY2(store, error.c_str());
    for (RecordRow& row : rows) QVERIFY2(store->add(row, error), error.c_str());
  }

  fs::path stored_backup_folder() {
    const std::vector<RecordRow> rows = query_rows();
    if (rows.empty()) return {};
    return fs::path(rows[0].backup_path).parent_path();
  }

  std::vector<RecordRow> query_rows() {
    std::string error;
    std::vector<RecordRow> rows;
    if (!fs::exists(data_->path() / kDatabaseFileName)) return rows;
    auto store = open_service_record(data_->path(), error);
    if (!store || !store->query(RecordQuery{}, rows, error)) qWarning("%s", error.c_str());
    return rows;
  }

  test::ScratchSettings settings_;
  std::unique_ptr<test::TempDir> data_;
  std::unique_ptr<test::SimUnit> unit_;
  std::unique_ptr<MDIFormMain> main_;
};

QTEST_MAIN(RecordWindowsTest)
#include "test_record_windows.moc"
