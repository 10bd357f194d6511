// The window program's parts of the service record against the simulated
// unit: the service record window, Constants > Compare with File, and the
// safety net around the menu commands (off unless turned on).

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
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/comm/commands.h"
#include "core/definitions/const_file.h"
#include "core/program/program.h"
#include "core/record/service_record.h"
#include "core/transfer/constants_file.h"
#include "gui/editors/editor_parts.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/transfer_menu.h"
#include "gui/record/compare_window.h"
#include "gui/record/record_net.h"
#include "gui/record/record_table.h"
#include "gui/record/service_record_window.h"
#include "support/fatal_catcher.h"
#include "support/scratch_settings.h"
#include "support/sim_unit.h"
#include "transfer/recording_sink.h"

using namespace vantrel;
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
// box runs.
struct BoxAnswer {
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  QString text;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  std::function<void(QWidget*)> seen;
  bool pressed_return = false;
  QTimer timer;
  explicit BoxAnswer(QMessageBox::StandardButton b, bool by_return = false)
      : button(b), pressed_return(by_return) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || !w->isVisible()) return;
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
    });
    timer.start(20);
  }
};

int count_requests(const test::SimUnit& unit, char code) {
  int n = 0;
  for (const auto& r : unit.requests()) n += r[1] == code;
  return n;
}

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
void choose_menu_item(MDIFormMain& main, Qt::Key menu_key, QAction* item) {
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
  void init() {
    data_ = std::make_unique<test::TempDir>();
    setenv("VANTREL_DATA_DIR", data_->path().string().c_str(), 1);
    set_record_enabled(false);
    unit_ = std::make_unique<test::SimUnit>();  // VTR-PUMP with its defaults
    program() = Program();
    definitions() = Definitions();
    main_ = start_program(kBinDir);
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    set_transfer_file_dialog(answer_dialog);
    test::take_messages();
  }

  void cleanup() {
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
    QSettings(QSettings::UserScope, "Vantrel", "Vantrel").clear();
    QVERIFY(!record_enabled());
    FrmServiceRecord* window = open_record_window();
    QVERIFY(window);
    QVERIFY(!window->enabled_check->isChecked());
    QCOMPARE(window->enabled_check->text(),
             QString("Back up the constants and record every operation"));
    // A click on the box itself.
    QTest::mouseClick(window->enabled_check, Qt::LeftButton, {},
                      QPoint(8, window->enabled_check->height() / 2));
    QVERIFY(record_enabled());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window = open_record_window();
    QVERIFY(window);
    QVERIFY(window->enabled_check->isChecked());
    // And off again with the keys.
    window->enabled_check->setFocus();
    QTest::keyClick(window->enabled_check, Qt::Key_Space);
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
    FrmServiceRecord* window = open_record_window();
    QVERIFY(window);
    QTableView* table = window->table;
    QCOMPARE(table->model()->rowCount(), 4);
    // Newest first; text from the unit as plain text on one line.
    QCOMPARE(column(table, 0).first(), QString("2026-12-04T10:00:00.000Z"));
    QCOMPARE(column(table, 1).first(), QString("<b>X\uFFFD\uFFFDY</b>"));

    // By serial number, typed into its box.
    window->serial_filter->setFocus();
    QTRY_VERIFY(window->serial_filter->hasFocus());
    QTest::keyClicks(window->serial_filter, "0417");
    QCOMPARE(column(table, 1), QStringList({"MRZ3-000417", "MRZ3-000417"}));
    // And by operation, chosen with the keys.
    window->operation_filter->setFocus();
    QTest::keyClick(window->operation_filter, Qt::Key_Down);  // firmware load
    QTest::keyClick(window->operation_filter, Qt::Key_Down);  // constants load
    QCOMPARE(window->operation_filter->currentText(), QString("constants load"));
    QCOMPARE(column(table, 4), QStringList({"pump.cst"}));
    // The details show the row's log.
    table->selectRow(0);
    QVERIFY(window->details->toPlainText().contains("Log of Loading complete."));
    QTest::keyClick(window->operation_filter, Qt::Key_Home);
    window->serial_filter->clear();

    // By a text found anywhere in a row, its log included.
    QTest::keyClicks(window->text_filter, "SAVE COMPLETE");
    QCOMPARE(column(table, 4), QStringList({"saved.cst"}));
    window->text_filter->clear();
    QTest::keyClicks(window->text_filter, "vtr-fan");
    QCOMPARE(column(table, 4), QStringList({"VTR-FAN.hex"}));
    window->text_filter->clear();

    // A click on a column's header sorts by it.
    const QHeaderView* header = table->horizontalHeader();
    const int x = header->sectionViewportPosition(RecordTableModel::file) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QStringList files = column(table, 4);
    QStringList sorted = files;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QVERIFY(files == sorted || files == QStringList(sorted.rbegin(), sorted.rend()));
    QCOMPARE(files.size(), 4);
  }

  // With the net on, Constants > Load takes a backup first and records the
  // load; the window opens the backup's folder and loads the backup back.
  void a_backup_is_taken_listed_and_loaded_back() {
    set_record_enabled(true);
    const std::vector<uint8_t> before = unit_->eeprom();
    write_eeprom_byte(257, 0x85, connection());  // the unit's tuning differs from the file
    const std::vector<uint8_t> tuned = unit_->eeprom();
    g_answer = QString::fromStdString(kPumpCst);
    choose_menu_item(*main_, Qt::Key_C, main_->mnuLoad_const_Item);  // Constants > Load
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(unit_->eeprom(), before);

    FrmServiceRecord* window = open_record_window();
    QVERIFY(window);
    QCOMPARE(window->table->model()->rowCount(), 1);
    window->table->selectRow(0);
    QVERIFY(window->open_folder_button->isEnabled());
    UrlCatcher urls;
    QDesktopServices::setUrlHandler("file", &urls, "open");
    QTest::mouseClick(window->open_folder_button, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(urls.opened.size(), 1);
    const fs::path folder = urls.opened[0].toLocalFile().toStdString();
    QCOMPARE(folder.parent_path(), data_->path() / kUnitsFolderName);
    QVERIFY(fs::is_directory(folder));

    // The backup holds the tuning as it was before the load; loading it
    // back (after saying Yes) restores it through the ordinary load.
    {
      BoxAnswer yes(QMessageBox::Yes);
      QTest::mouseClick(window->load_backup_button, Qt::LeftButton);
      QVERIFY(yes.text.startsWith("Load the backup "));
      QCOMPARE(yes.default_button, QMessageBox::No);
    }
    QCOMPARE(test::take_messages(), std::string());
    QCOMPARE(unit_->eeprom(), tuned);
    QCOMPARE(frm_load_pgm().windowTitle(), QString("Loading Constants"));
    QCOMPARE(window->table->model()->rowCount(), 2);
  }

  void another_applications_file_asks_first() {
    set_record_enabled(true);
    std::string text = test::read_file(kPumpCst);
    text.replace(text.find("VTR-PUMP"), 8, "VTR-FAN");
    const fs::path fan = data_->path() / "fan.cst";
    test::write_file(fan, text);
    g_answer = QString::fromStdString(fan.string());
    unit_->clear_trace();
    {
      BoxAnswer no(QMessageBox::No, true);  // Return takes the default
      choose_menu_item(*main_, Qt::Key_C, main_->mnuLoad_const_Item);
      QVERIFY(no.text.contains("application VTR-FAN, but the unit holds VTR-PUMP"));
      QCOMPARE(no.default_button, QMessageBox::No);
    }
    QCOMPARE(count_requests(*unit_, 'W'), 0);
    std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].result, RecordResult::refused);

    {
      BoxAnswer yes(QMessageBox::Yes);
      choose_menu_item(*main_, Qt::Key_C, main_->mnuLoad_const_Item);
      QVERIFY(!yes.text.isEmpty());
    }
    QCOMPARE(count_requests(*unit_, 'W'), 20);
  }

  // With the net off, a constants load sends exactly what the plain load
  // sends; with it on, the backup's reads come first.
  void with_the_net_off_a_load_sends_what_it_always_sent() {
    g_answer = QString::fromStdString(kPumpCst);
    const uint8_t seq = connection().seq_num;
    unit_->clear_trace();
    choose_menu_item(*main_, Qt::Key_C, main_->mnuLoad_const_Item);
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
    choose_menu_item(*main_, Qt::Key_C, main_->mnuLoad_const_Item);
    QVERIFY(unit_->trace() != by_menu);
    QCOMPARE(count_requests(*unit_, 'R'), 20);
  }

  void an_editors_write_is_recorded_with_the_net_on() {
    write_editor_byte(260, 0, connection());
    QVERIFY(query_rows().empty());
    set_record_enabled(true);
    write_editor_byte(260, 1, connection());
    const std::vector<RecordRow> rows = query_rows();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].operation, RecordOperation::byte_write);
    QCOMPARE(rows[0].address, 260);
    QCOMPARE(rows[0].old_value, 0);
    QCOMPARE(rows[0].new_value, 1);
  }

  void compare_with_file_shows_the_differences_with_names() {
    write_eeprom_byte(257, 0x85, connection());
    write_eeprom_byte(270, 0x42, connection());
    g_answer = QString::fromStdString(kPumpCst);
    unit_->clear_trace();
    QString text, title;
    {
      BoxAnswer watch(QMessageBox::Ok);
      watch.seen = [&](QWidget* w) {
        auto* compare = qobject_cast<FrmCompare*>(w);
        QVERIFY(compare);
        QVERIFY(QTest::qWaitForWindowActive(compare));
        text = compare->Text1->toPlainText();
        title = compare->windowTitle();
      };
      choose_menu_item(*main_, Qt::Key_C,
                       main_->mnuCompare_const_Item);  // Constants > Compare with File
    }
    QCOMPARE(title, QString("Compare with File - VTR-PUMP.cst"));
    QCOMPARE(text, QString("0101 (257)  file 00  unit 85  Pressure sensor offset\n"
                           "010E (270)  file 00  unit 42\n\n"
                           "2 bytes differ\n20 bytes compared"));
    QCOMPARE(count_requests(*unit_, 'W'), 0);
    QCOMPARE(count_requests(*unit_, 'R'), 20);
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
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<FrmCompare*>(QApplication::activeModalWidget()));
      auto* compare = qobject_cast<FrmCompare*>(QApplication::activeModalWidget());
      QVERIFY(QTest::qWaitForWindowActive(compare));
      if (auto* label = compare->findChild<QLabel*>("application_note")) note = label->text();
      QTest::keyClick(compare, Qt::Key_Escape);
      closed_by_escape = !compare->isVisible();
    });
    choose_menu_item(*main_, Qt::Key_C, main_->mnuCompare_const_Item);
    QVERIFY(closed_by_escape);
    QCOMPARE(note, QString("The file holds the constants of application VTR-FAN; the unit holds "
                           "VTR-PUMP."));
  }

  void compare_refuses_a_malformed_file() {
    const fs::path bad = data_->path() / "bad.cst";
    test::write_file(bad, "Constants file created by Vantrel\r\n:0201010300FF\r\n:00000001FF\r\n");
    g_answer = QString::fromStdString(bad.string());
    unit_->clear_trace();
    choose_menu_item(*main_, Qt::Key_C, main_->mnuCompare_const_Item);
    QCOMPARE(test::take_messages(),
             std::string("Error in file bad.cst at line 2 - the line's length does not agree "
                         "with its byte count\n"));
    QVERIFY(unit_->trace().empty());
  }

 private:
  FrmServiceRecord* open_record_window() {
    choose_menu_item(*main_, Qt::Key_T, main_->mnuService_record_Item);  // Tools > Service Record
    FrmServiceRecord* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = qobject_cast<FrmServiceRecord*>(w); r && r->isVisible()) window = r;
    if (window && !QTest::qWaitForWindowActive(window)) return nullptr;
    return window;
  }

  void add_rows(std::vector<RecordRow> rows) {
    std::string error;
    auto store = open_service_record(data_->path(), error);
    QVERIFY2(store, error.c_str());
    for (RecordRow& row : rows) QVERIFY2(store->add(row, error), error.c_str());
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
