// The constant selection and constants version windows, and the log window.

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <thread>

#include "core/common/progress_log.h"
#include "core/definitions/const_file.h"
#include "gui/definitions/const_dialog.h"
#include "gui/definitions/frm_const_version.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/gui_handlers.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
using test::TempDir;

namespace {

struct Opened {
  std::string type;
  int selected;
  QWidget* parent;
};
std::vector<Opened> g_opened;

// Stands in for the editors: records what would have been opened.
void record_editor(const EditorKindInfo& kind, const UnitContext& context, int function,
                   QWidget* parent) {
  QVERIFY(&context.defs == &definitions());
  g_opened.push_back({kind.keyword, function, parent});
}

// The windows work on the program-wide instances, as the main window hands
// them down.
UnitContext context() {
  return {connection(), definitions(), program()};
}

// True when the functions were read.
bool load_functions(std::initializer_list<std::pair<const char*, const char*>> functions) {
  std::string text;
  for (auto [name, type] : functions)
    text += std::string("FUNCTION\r\n") + name + "\r\n\r\n" + type + "\r\n";
  TempDir dir;
  test::write_file(dir / "T.def", text + "END\r\n");
  definitions() = Definitions();
  load_definitions(dir.path().string() + "/", "T", definitions());
  return definitions().constants_enabled;
}

QStringList entries(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

using test::PaintCounter;
using test::part;

// The controls the tests look at, found by name.
QListWidget* list_of(const QWidget& dialog) {
  return part<QListWidget>(&dialog, "List1");
}
QPlainTextEdit* log_of(const QWidget& window) {
  return part<QPlainTextEdit>(&window, "Text1");
}
QProgressBar* bar_of(const QWidget& window) {
  return part<QProgressBar>(&window, "progress_bar");
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    test::install_test_handlers();
    g_opened.clear();
  }

  void const_dialog_lists_the_functions_in_file_order() {
    QVERIFY(load_functions(
        {{"Zeta", "D8LR"}, {"Alpha", "D8SL1"}, {"Zeta", "D8SL2"}, {"Temp\xE9rature", "D8P1"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    QCOMPARE(dialog.windowTitle(), QString("Modify Constants"));
    QCOMPARE(part<QGroupBox>(&dialog, "Frame1")->title(), QString("Select constant to modify"));
    QCOMPARE(entries(list_of(dialog)), QStringList({"Zeta", "Alpha", "Zeta", "Température"}));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
  }

  void const_dialog_dispatches_by_type() {
    QVERIFY(load_functions({{"Bits", "D8LR"},
                            {"Slider", "D8SL1"},
                            {"Switched", "D8SL2"},
                            {"Picture", "D8P1"},
                            {"Lower case", "d8lr"},
                            {"Trailing blank", "D8LR "},
                            {"Unknown", "D8XX"},
                            {"Bits again", "D8LR"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    // The arrow keys walk the list; each entry reached is chosen.
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(list_of(dialog), Qt::Key_Down);
      QCOMPARE(list_of(dialog)->currentRow(), i);
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"D8LR", 0}, {"D8SL1", 1}, {"D8SL2", 2}, {"D8P1", 3}, {"D8LR", 7}};
    QCOMPARE(g_opened.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      QCOMPARE(g_opened[i].type, expected[i].first);
      QCOMPARE(g_opened[i].selected, expected[i].second);
      QCOMPARE(g_opened[i].parent, static_cast<QWidget*>(&dialog));
    }
  }

  void const_dialog_opens_on_every_click() {
    QVERIFY(load_functions({{"First", "D8SL1"}, {"Second", "D8P1"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    auto click = [&](int row) {
      QRect r = list_of(dialog)->visualItemRect(list_of(dialog)->item(row));
      QTest::mouseClick(list_of(dialog)->viewport(), Qt::LeftButton, {}, r.center());
    };
    click(1);
    click(1);  // the entry already selected opens again
    click(0);
    QCOMPARE(g_opened.size(), std::size_t(3));
    QCOMPARE(g_opened[0].type, std::string("D8P1"));
    QCOMPARE(g_opened[1].type, std::string("D8P1"));
    QCOMPARE(g_opened[2].type, std::string("D8SL1"));
    QCOMPARE(g_opened[2].selected, 0);
  }

  // In an activated window the list has a current entry that is not
  // selected; the first arrow key must still reach the first entry.
  void const_dialog_keys_in_an_active_window_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("chosen");
    QTest::newRow("first Down") << QList<int>{Qt::Key_Down} << QList<int>{0};
    QTest::newRow("Down Down Up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}
                                  << QList<int>{0, 1, 0};
    QTest::newRow("first Up") << QList<int>{Qt::Key_Up} << QList<int>{0};
    QTest::newRow("Enter reopens")
        << QList<int>{Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter} << QList<int>{0, 0, 0};
    QTest::newRow("Space reopens")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Space} << QList<int>{0, 1, 1};
    QTest::newRow("End then Home") << QList<int>{Qt::Key_End, Qt::Key_Home} << QList<int>{2, 0};
  }

  void const_dialog_keys_in_an_active_window() {
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, chosen);
    QVERIFY(load_functions({{"First", "D8LR"}, {"Second", "D8SL1"}, {"Third", "D8P1"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list_of(dialog)));
    for (int key : keys) QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QList<int> opened;
    for (const Opened& o : g_opened) opened << o.selected;
    QCOMPARE(opened, chosen);
    QVERIFY(dialog.isVisible());  // Enter does not close the window
  }

  // A press on one entry and a release on another chooses the entry selected
  // at the release, as a click does.
  void const_dialog_press_and_release_on_another_entry() {
    QVERIFY(load_functions({{"First", "D8LR"}, {"Second", "D8SL1"}, {"Third", "D8P1"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* viewport = list_of(dialog)->viewport();
    auto centre = [&](int row) {
      return list_of(dialog)->visualItemRect(list_of(dialog)->item(row)).center();
    };
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(0));
    QVERIFY(g_opened.empty());  // nothing opens while the button is down
    QTest::mouseMove(viewport, centre(2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(2));
    QCOMPARE(list_of(dialog)->currentRow(), 2);
    QCOMPARE(g_opened.size(), std::size_t(1));
    QCOMPARE(g_opened[0].selected, 2);
    QCOMPARE(g_opened[0].type, std::string("D8P1"));
  }

  // A click that lands on no entry, or with another button than the left,
  // chooses nothing: it does not reopen the entry chosen before, nor moves
  // the selection.
  void const_dialog_clicks_that_choose_nothing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("on_entry");
    QTest::newRow("left, below the entries") << int(Qt::LeftButton) << false;
    QTest::newRow("right, on an entry") << int(Qt::RightButton) << true;
    QTest::newRow("middle, on an entry") << int(Qt::MiddleButton) << true;
  }

  void const_dialog_clicks_that_choose_nothing() {
    QFETCH(int, button);
    QFETCH(bool, on_entry);
    QVERIFY(load_functions({{"First", "D8LR"}, {"Second", "D8SL1"}, {"Third", "D8P1"}}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* viewport = list_of(dialog)->viewport();
    const QPoint first = list_of(dialog)->visualItemRect(list_of(dialog)->item(0)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, first);
    QCOMPARE(g_opened.size(), std::size_t(1));
    const QRect last = list_of(dialog)->visualItemRect(list_of(dialog)->item(2));
    const QPoint at = on_entry ? last.center() : QPoint(last.center().x(), last.bottom() + 20);
    QVERIFY(viewport->rect().contains(at));
    QTest::mouseClick(viewport, Qt::MouseButton(button), {}, at);
    QCOMPARE(g_opened.size(), std::size_t(1));
    if (on_entry) QCOMPARE(list_of(dialog)->selectedItems(), {list_of(dialog)->item(0)});
  }

  void const_dialog_with_no_functions() {
    QVERIFY(load_functions({}));
    ConstDialog dialog(context(), nullptr, record_editor);
    dialog.show();
    QTest::keyClick(list_of(dialog), Qt::Key_Down);
    QCOMPARE(list_of(dialog)->count(), 0);
    QVERIFY(g_opened.empty());
  }

  void const_version_shows_the_definitions_header() {
    definitions() = Definitions();
    {
      FrmConstVersion empty(definitions());  // nothing read yet: empty boxes
      QCOMPARE(part<QLineEdit>(&empty, "Const_File_Ver")->text(), QString());
      QCOMPARE(part<QLineEdit>(&empty, "APP_Name")->text(), QString());
    }
    definitions().def_version = "2.1 \xB5";
    definitions().def_application = "VTR-FAN";
    FrmConstVersion dialog(definitions());
    QCOMPARE(dialog.windowTitle(), QString("Constants File Version Information"));
    QCOMPARE(part<QLabel>(&dialog, "Label2")->text(), QString("Constants File Version"));
    QCOMPARE(part<QLabel>(&dialog, "Label1")->text(), QString("Application"));
    QCOMPARE(part<QLineEdit>(&dialog, "Const_File_Ver")->text(), QString("2.1 µ"));
    QCOMPARE(part<QLineEdit>(&dialog, "APP_Name")->text(), QString("VTR-FAN"));
    QVERIFY(part<QLineEdit>(&dialog, "Const_File_Ver")->isReadOnly());
    QVERIFY(part<QLineEdit>(&dialog, "APP_Name")->isReadOnly());
    QVERIFY(
        !(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  }

  void log_window_first_and_later_operations() {
    FrmLoadPgm& window = frm_load_pgm();
    QCOMPARE(window.windowTitle(), QString("Loading Program"));
    QVERIFY(!window.isVisible());
    QVERIFY(window.isWindow());
    QVERIFY(!window.parentWidget());

    OperationLog first(window, "Loading Program");
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    first.line("Erasing flash...");
    first.show();
    QCOMPARE(log_of(window)->toPlainText(), QString("Erasing flash..."));
    first.summary("Loading complete.  Errors = 0");
    QCOMPARE(window.log_text(), first.text());

    // A later operation reuses the window: new caption at once, and the old
    // log stays until its first update replaces it.
    OperationLog second(frm_load_pgm(), "Loading Constants");
    QCOMPARE(&frm_load_pgm(), &window);
    QCOMPARE(window.windowTitle(), QString("Loading Constants"));
    QVERIFY(log_of(window)->toPlainText().startsWith("Erasing flash..."));
    second.line("Writing constants to EEPROM...");
    second.line("Temp\xE9rature");
    second.show();
    QCOMPARE(log_of(window)->toPlainText(), QString("Writing constants to EEPROM...\nTempérature"));
    QCOMPARE(window.log_text(), second.text());
    QCOMPARE(window.log_text(),
             std::string("Writing constants to EEPROM...\r\nTemp\xE9rature\r\n"));
    window.close();
  }

  // A driver call that never returns holds the GUI thread, so the lines the
  // operation had not yet shown cannot reach the log window: the watchdog's
  // thread hands them over for the fatal message box.
  void log_lines_of_a_stuck_operation_go_to_the_fatal_box() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Constants");
    log.line("Writing constants to EEPROM...");
    log.show();
    log.line("Writing 85 to address - 0101");         // logged, not yet shown
    std::thread([] { flush_current_log(); }).join();  // this thread is "stuck" meanwhile
    QCOMPARE(log_of(window)->toPlainText(), QString("Writing constants to EEPROM..."));
    QVERIFY(log_lines_not_shown().ends_with("Writing 85 to address - 0101\r\n"));
    QVERIFY(log_lines_not_shown().find("EEPROM...") == std::string::npos);
    window.close();
  }

  void log_window_keeps_the_whole_log_without_scrolling() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    QStringList lines;
    for (int i = 0; i < 500; ++i) {
      lines << QString("Record %1 written").arg(i);
      log.line(lines.back().toStdString());
      if (i % 3 == 0) log.show();  // updates carry one line or several
    }
    log.show();
    QCOMPARE(log_of(window)->blockCount(), 500);
    QCOMPARE(log_of(window)->toPlainText(), lines.join('\n'));
    QCOMPARE(window.log_text(), log.text());
    // The operations set text only: the box still shows the top.
    QCOMPARE(log_of(window)->verticalScrollBar()->value(), 0);
    QVERIFY(log_of(window)->verticalScrollBar()->maximum() > 0);
    QCOMPARE(log_of(window)->textCursor().position(), 0);
    window.close();
  }

  // A line far longer than anyone reads is shortened in the box, marked as
  // such; the log text keeps it whole.
  void log_window_shortens_very_long_lines_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shortened");
    QTest::newRow("at the limit") << FrmLoadPgm::kLongestLine << false;
    QTest::newRow("one beyond") << FrmLoadPgm::kLongestLine + 1 << true;
    QTest::newRow("a megabyte") << 1000000 << true;
  }

  void log_window_shortens_very_long_lines() {
    QFETCH(int, length);
    QFETCH(bool, shortened);
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    const std::string comment = ";" + std::string(static_cast<std::size_t>(length) - 1, '\xE9');
    log.line("Erasing flash...");
    log.show();
    log.line(comment);  // appended to what the box holds
    log.line("Writing");
    log.show();
    QCOMPARE(log_of(window)->blockCount(), 3);
    const QString shown = log_of(window)->document()->findBlockByNumber(1).text();
    const QString whole = ";" + QString(length - 1, QChar(0xE9));
    if (shortened) {
      const QString mark = QString::fromUtf8("\u2026 [line shortened: %1 characters]").arg(length);
      QCOMPARE(shown, whole.left(FrmLoadPgm::kLongestLine) + mark);
    } else {
      QCOMPARE(shown, whole);
    }
    QCOMPARE(log_of(window)->document()->findBlockByNumber(2).text(), QString("Writing"));
    QCOMPARE(window.log_text(), "Erasing flash...\r\n" + comment + "\r\nWriting\r\n");

    // The first update of an operation, which replaces the box, alike.
    OperationLog next(window, "Loading Constants");
    next.line(comment);
    next.show();
    QCOMPARE(log_of(window)->blockCount(), 1);
    QCOMPARE(log_of(window)->toPlainText(), shown);
    QCOMPARE(window.log_text(), comment + "\r\n");
    window.close();
  }

  void log_window_progress_bar() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    QVERIFY(bar_of(window)->isHidden());
    log.progress(3, 12);
    QVERIFY(!bar_of(window)->isHidden());
    QCOMPARE(bar_of(window)->maximum(), 12);
    QCOMPARE(bar_of(window)->value(), 3);
    OperationLog without_total(window, "Saving Constants");
    QVERIFY(bar_of(window)->isHidden());
    window.close();
  }

  // The bar's text: how many of how many, and from a second on the time the
  // rest takes at the rate so far, rounded up to a whole second.
  void log_window_progress_text_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("elapsed_ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("begun") << 0 << 193 << "records" << 0 << "0 of 193 records";
    QTest::newRow("within the first second")
        << 50 << 193 << "records" << 999 << "50 of 193 records";
    QTest::newRow("a second") << 50 << 200 << "bytes" << 1000 << "50 of 200 bytes, 0:03 left";
    QTest::newRow("rounded up") << 3 << 10 << "records" << 1000 << "3 of 10 records, 0:03 left";
    QTest::newRow("minutes") << 1 << 100 << "bytes" << 10000 << "1 of 100 bytes, 16:30 left";
    QTest::newRow("hours") << 1 << 1000 << "records" << 5000 << "1 of 1000 records, 1:23:15 left";
    QTest::newRow("none done yet") << 0 << 10 << "records" << 5000 << "0 of 10 records";
    QTest::newRow("all done") << 193 << 193 << "records" << 5000 << "193 of 193 records";
    QTest::newRow("no unit") << 3 << 12 << "" << 0 << "3 of 12";
  }
  void log_window_progress_text() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, unit);
    QFETCH(int, elapsed_ms);
    QFETCH(QString, text);
    QCOMPARE(progress_text(static_cast<std::size_t>(done), static_cast<std::size_t>(total), unit,
                           elapsed_ms),
             text);
  }

  // In the window as the operations drive it: the unit named as the count
  // begins, the time left once it has run a second, and none once it ends;
  // a count that failed keeps its bar where it got to.
  void log_window_counts_with_the_time_left() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    QVERIFY(QTest::qWaitForWindowActive(&window));
    log.count_begins("records");
    log.progress(0, 10);
    QCOMPARE(bar_of(window)->text(), QString("0 of 10 records"));
    log.progress(2, 10);
    QCOMPARE(bar_of(window)->text(), QString("2 of 10 records"));
    QTest::qWait(1100);
    log.progress(5, 10);
    QVERIFY2(bar_of(window)->text().startsWith("5 of 10 records, 0:0"),
             qPrintable(bar_of(window)->text()));
    QVERIFY(bar_of(window)->text().endsWith(" left"));
    log.count_ends(false);
    QCOMPARE(bar_of(window)->text(), QString("5 of 10 records"));
    QCOMPARE(bar_of(window)->value(), 5);
    QVERIFY(bar_of(window)->isVisible());

    // The next operation counts afresh, in its own unit.
    OperationLog next(window, "Loading Constants");
    QVERIFY(bar_of(window)->isHidden());
    next.count_begins("bytes");
    next.progress(0, 16);
    QCOMPARE(bar_of(window)->text(), QString("0 of 16 bytes"));
    window.close();
  }

  void log_window_paints_while_the_operation_runs() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    PaintCounter counter;
    log_of(window)->viewport()->installEventFilter(&counter);
    // No return to the event loop in between, as in a real operation.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(FrmLoadPgm::kPaintInterval + 10));
      log.line("step");
      log.show();
    }
    QVERIFY(counter.paints >= 3);
    window.close();
  }

  void a_new_percentage_repaints_the_bar_not_the_log() {
    FrmLoadPgm& window = frm_load_pgm();
    OperationLog log(window, "Loading Program");
    log.line("Erasing");
    log.show();
    window.flush();
    PaintCounter window_paints, bar_paints;
    window.installEventFilter(&window_paints);
    bar_of(window)->installEventFilter(&bar_paints);
    for (int percent = 1; percent <= 3; ++percent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(FrmLoadPgm::kPaintInterval + 10));
      log.progress(static_cast<std::size_t>(percent), 100);
    }
    QVERIFY(bar_paints.paints >= 3);
    // The window itself is painted only behind the bar.
    QVERIFY(bar_of(window)->geometry().contains(window_paints.painted));
    window.close();
  }

  void closing_the_log_window_discards_it() {
    QPointer<FrmLoadPgm> old = &frm_load_pgm();
    OperationLog log(*old, "Saving Constants");
    log.summary("Save complete.  Errors = 0");
    old->close();
    FrmLoadPgm& fresh = frm_load_pgm();
    QVERIFY(&fresh != old.data());
    QCOMPARE(fresh.windowTitle(), QString("Loading Program"));
    QCOMPARE(log_of(fresh)->toPlainText(), QString());
    QCOMPARE(fresh.log_text(), std::string());
    QTRY_VERIFY(!old);  // the closed window is gone
    fresh.close();
  }
};

QTEST_MAIN(WindowsTest)
#include "test_windows.moc"
