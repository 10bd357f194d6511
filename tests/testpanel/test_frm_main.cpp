/*
 * Drives the FrmMain window through its own controls and checks the bytes that reach the unit and
 * what the window then shows. Most tests build the window directly on the program-wide connection;
 * the last two go through show_frm_main(), because they hide, close and reopen it. The far side is
 * a simulated unit that records requests and responses, or FixedAnswer where exact response bytes
 * matter. The connection, the driver and the panel state are shared by the whole process, so
 * init() resets the state and queued messages before a test, and cleanup() takes down the window
 * before its unit.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"
#include "core/testpanel/panel_core.h"
#include "gui/testpanel/frm_main.h"
#include "gui/widgets/shapes.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
using Bytes = std::vector<uint8_t>;

namespace {

// Half-open range: from is included, to is not, so slice(b, 1, 4) gives bytes 1, 2 and 3. There is
// no bounds check; b must hold at least to bytes.
Bytes slice(const Bytes& b, int from, int to) {
  return Bytes(b.begin() + from, b.begin() + to);
}

// A count as the panel shows it: a blank in place of the plus sign.
QString number(long v) {
  // The blank is added whatever the sign, so this suits only counts of zero or more: 7 gives " 7".
  return QString(" %1").arg(v);
}

// A raw exchange that answers exactly what the test sets, bound into the
// program-wide driver in place of the simulated unit's library.
struct FixedAnswer {
  // Static because the driver takes plain function pointers, which carry no object. The bytes
  // therefore outlive one FixedAnswer, and a test must fill them itself.
  static inline uint8_t answer[24] = {};
  static int write(void*, void*, uint32_t n, uint32_t* w, void*) {
    *w = n;
    return 0;
  }
  // Copies all 24 bytes whatever n is, so the caller's buffer must hold that many. It reports n as
  // the count, which a caller sees as a full read.
  static int read(void*, void* b, uint32_t n, uint32_t* r, void*) {
    std::memcpy(b, answer, 24);
    *r = n;
    return 0;
  }
  // The two functions are set after unload(), so nothing that call resets can undo them. The
  // connection is replaced as well, so no handle or status from an earlier test carries over.
  FixedAnswer() {
    usb_driver().unload();
    usb_driver().SI_Write = write;
    usb_driver().SI_Read = read;
    connection() = Connection();
    // The address serves only as a non-null handle; write and read ignore their first argument.
    connection().device_handle = answer;
  }
  // The driver and connection are process-wide, so both are put back before the next test uses
  // them.
  ~FixedAnswer() {
    usb_driver().unload();
    connection() = Connection();
  }
};

// The panel's controls, found by name as the tests use them.
struct Panel {
  explicit Panel(FrmMain& w) : window(w) {}
  // Must stay ahead of the pointers: members are initialised in declaration order, and the lookups
  // below use it. The pointers do not own the controls and are valid only as long as this window
  // lives.
  FrmMain& window;
  CircleShape* cButton1 = test::part<CircleShape>(&window, "cButton1");
  CircleShape* cButton2 = test::part<CircleShape>(&window, "cButton2");
  QCheckBox* chkLED1 = test::part<QCheckBox>(&window, "chkLED1");
  QCheckBox* chkLED2 = test::part<QCheckBox>(&window, "chkLED2");
  QProgressBar* pbAnalog1 = test::part<QProgressBar>(&window, "pbAnalog1");
  QLabel* lblAnalog1 = test::part<QLabel>(&window, "lblAnalog1");
  QPushButton* chkP0B3 = test::part<QPushButton>(&window, "chkP0B3");
  QPushButton* chkP0B2 = test::part<QPushButton>(&window, "chkP0B2");
  QPushButton* chkP0B1 = test::part<QPushButton>(&window, "chkP0B1");
  QPushButton* chkP0B0 = test::part<QPushButton>(&window, "chkP0B0");
  QPushButton* chkP1B3 = test::part<QPushButton>(&window, "chkP1B3");
  QPushButton* chkP1B2 = test::part<QPushButton>(&window, "chkP1B2");
  QPushButton* chkP1B1 = test::part<QPushButton>(&window, "chkP1B1");
  QPushButton* chkP1B0 = test::part<QPushButton>(&window, "chkP1B0");
  QProgressBar* pbAnalog2 = test::part<QProgressBar>(&window, "pbAnalog2");
  QLabel* lblAnalog2 = test::part<QLabel>(&window, "lblAnalog2");
  QPushButton* cmdUpdate = test::part<QPushButton>(&window, "cmdUpdate");
  QPushButton* cmdExit = test::part<QPushButton>(&window, "cmdExit");
  QLineEdit* Text1 = test::part<QLineEdit>(&window, "Text1");
  QPushButton* EE_Write = test::part<QPushButton>(&window, "EE_Write");
  QPushButton* EE_Read = test::part<QPushButton>(&window, "EE_Read");
  QPushButton* CMD_L3 = test::part<QPushButton>(&window, "CMD_L3");
  QLineEdit* Write_Add = test::part<QLineEdit>(&window, "Write_Add");
  QLineEdit* Read_Add = test::part<QLineEdit>(&window, "Read_Add");
  QScrollBar* VScroll1 = test::part<QScrollBar>(&window, "VScroll1");
  QLineEdit* Write_Data = test::part<QLineEdit>(&window, "Write_Data");
  QLineEdit* Read_Data = test::part<QLineEdit>(&window, "Read_Data");
  QScrollBar* SR_VScroll = test::part<QScrollBar>(&window, "SR_VScroll");
  QLineEdit* SR_Add = test::part<QLineEdit>(&window, "SR_Add");
  QLineEdit* SR_Data = test::part<QLineEdit>(&window, "SR_Data");
  QTimer* Timer1 = test::part<QTimer>(&window, "Timer1");
};

}  // namespace

// Qt Test runs the private slots: initTestCase() once, init() and cleanup() around each test
// function and each data row. A slot ending in _data supplies the rows for the test of the same
// name.
class TestPanelWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<test::SimUnit> unit_;
  // Declared after unit_, so it is also destroyed first, in the order cleanup() uses.
  std::unique_ptr<FrmMain> panel_;

  // The trace is cleared after opening, so requests() and responses() start with the test's own
  // traffic and tests can check exact counts.
  void open_unit() {
    unit_ = std::make_unique<test::SimUnit>();
    unit_->open();
    unit_->clear_trace();
  }

 private slots:
  void initTestCase() { test::install_test_handlers(); }

  // Taking the messages empties the queue; one left by an earlier test would otherwise be compared
  // in this one.
  void init() {
    test_panel_state() = TestPanelState();
    test::take_messages();
  }

  void cleanup() {
    panel_.reset();
    unit_.reset();
  }

  // No unit is opened here: the panel must be buildable without one.
  void starts_with_its_design_texts() {
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    QCOMPARE(p.window.windowTitle(), "USB GX-4 Test Program");
    // No event loop has run since construction, so the timer has not ticked yet and the design
    // text still stands.
    QCOMPARE(p.Text1->text(), "junk");
    QCOMPARE(p.Write_Add->text(), "0");
    QCOMPARE(p.Read_Add->text(), "0");
    QCOMPARE(p.Write_Data->text(), "0");
    QCOMPARE(p.Read_Data->text(), "");
    QCOMPARE(p.SR_Add->text(), " ");
    QCOMPARE(p.SR_Data->text(), " ");
    QCOMPARE(p.lblAnalog1->text(), "0");
    QCOMPARE(p.VScroll1->maximum(), 2047);
    QCOMPARE(p.SR_VScroll->maximum(), 128);
    QCOMPARE(p.pbAnalog1->maximum(), 255);
    QVERIFY(p.Timer1->isActive());
    QCOMPARE(p.Timer1->interval(), 100);
    QVERIFY(!p.cButton1->fill_solid());
    QCOMPARE(p.cButton1->fill_color(), QColor(0, 128, 0));
    // Bit 3 on the left, bit 0 on the right, in both rows.
    QVERIFY(p.chkP0B3->x() < p.chkP0B0->x());
    QVERIFY(p.chkP1B3->x() < p.chkP1B0->x());
  }

  void update_sends_the_outputs_and_the_last_response() {
    open_unit();
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    // Kept to show at the end that the raw exchange behind cmdUpdate leaves the sequence number
    // alone.
    const uint8_t seq = connection().seq_num;
    p.chkLED1->setChecked(true);
    p.chkLED2->setChecked(true);
    // The buttons toggle. All four pressed give 1 + 2 + 4 + 8 = 15; the later clicks on bits 1 and
    // 3 release them, leaving 15 - 2 - 8 = 5.
    for (QPushButton* b : {p.chkP1B0, p.chkP1B1, p.chkP1B2, p.chkP1B3})
      QTest::mouseClick(b, Qt::LeftButton);
    p.cmdUpdate->click();
    p.chkLED2->setChecked(false);
    QTest::mouseClick(p.chkP1B1, Qt::LeftButton);
    QTest::mouseClick(p.chkP1B3, Qt::LeftButton);
    p.cmdUpdate->click();

    const auto sent = unit_->requests();
    const auto got = unit_->responses();
    // Two updates, two requests: changing a check box or an output button sends nothing by itself.
    QCOMPARE(sent.size(), size_t{2});
    // Bytes 3 to 23 are zero because init() gave the panel a fresh state, with no earlier response
    // in it.
    QCOMPARE(sent[0],
             (Bytes{1, 1, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(slice(sent[1], 0, 3), (Bytes{1, 0, 5}));
    // The packet buffer is shared by both directions: only bytes 0 to 2 are overwritten for a
    // request, so the rest repeats the previous response.
    QCOMPARE(slice(sent[1], 3, 24), slice(got[0], 3, 24));

    // The displays follow the last response.
    const Bytes& r = got[1];
    // The simulated inputs are not set by this test, so the expected displays are worked out from
    // the recorded response. A nonzero byte means a pressed button.
    QCOMPARE(p.cButton1->fill_solid(), r[0] != 0);
    QCOMPARE(p.cButton2->fill_solid(), r[1] != 0);
    QCOMPARE(p.chkP0B0->isChecked(), bool(r[2] & 1));
    QCOMPARE(p.chkP0B3->isChecked(), bool(r[2] & 8));
    QCOMPARE(p.lblAnalog1->text(), QString::number(r[3]));
    QCOMPARE(p.pbAnalog1->value(), int(r[3]));
    QCOMPARE(p.lblAnalog2->text(), QString::number(r[4]));
    QCOMPARE(p.pbAnalog2->value(), int(r[4]));
    QCOMPARE(connection().seq_num, seq);
  }

  void update_shows_the_response_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("button1");
    QTest::addColumn<bool>("button2");
    QTest::addColumn<QString>("port0");  // bits 3..0, 1 = pressed
    QTest::addColumn<QString>("analog1");
    QTest::addColumn<QString>("analog2");
    // F5 is 1111 0101 and only the low four bits are shown, hence 0101. The 2 checks that a
    // nonzero value other than 1 counts as pressed. The explicit length 5 keeps the zero bytes,
    // which would end a plain C string.
    QTest::newRow("F5, full and empty")
        << QByteArray("\x02\x00\xF5\xFF\x00", 5) << true << false << "0101"
        << "255"
        << "0";
    QTest::newRow("0A, empty and full")
        << QByteArray("\x00\x09\x0A\x00\xFF", 5) << false << true << "1010"
        << "0"
        << "255";
  }

  void update_shows_the_response() {
    QFETCH(QByteArray, answer);
    FixedAnswer fixed;
    // Bytes 5 to 23 are zeroed, since a row supplies only the first five and the buffer is static.
    std::memset(FixedAnswer::answer, 0, 24);
    std::memcpy(FixedAnswer::answer, answer.constData(), 5);
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    p.cmdUpdate->click();

    QTEST(p.cButton1->fill_solid(), "button1");
    QTEST(p.cButton2->fill_solid(), "button2");
    // Built from bit 3 down to bit 0, the order in which the row's text is written.
    QString bits;
    for (QPushButton* b : {p.chkP0B3, p.chkP0B2, p.chkP0B1, p.chkP0B0})
      bits += b->isChecked() ? '1' : '0';
    QTEST(bits, "port0");
    QTEST(p.lblAnalog1->text(), "analog1");
    QTEST(p.lblAnalog2->text(), "analog2");
    // QByteArray holds char, which may be signed; without the cast to uint8_t, 0xFF could come out
    // as -1 instead of 255.
    QCOMPARE(p.pbAnalog1->value(), int(uint8_t(answer[3])));
    QCOMPARE(p.pbAnalog2->value(), int(uint8_t(answer[4])));
  }

  void eeprom_fields_and_scroll_bar() {
    open_unit();
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    p.Write_Add->setText("2047");
    p.Write_Data->setText("300");
    p.EE_Write->click();
    // Only the low byte of the typed value is stored: 300 - 256 = 44.
    QCOMPARE(unit_->eeprom()[2047], uint8_t{44});
    p.Read_Add->setText("2047");
    p.EE_Read->click();
    QCOMPARE(p.Read_Data->text(), " 44");

    // Dragging shows the position only; letting go reads there.
    p.VScroll1->setSliderDown(true);
    p.VScroll1->setSliderPosition(2047);
    QCOMPARE(p.Read_Add->text(), "2047");
    // Still the write and the read from the buttons; moving the held slider has added no request.
    QCOMPARE(unit_->requests().size(), size_t{2});
    // Cleared so that the 44 below can come only from the read made on release.
    p.Read_Data->clear();
    p.VScroll1->setSliderDown(false);
    QCOMPARE(p.VScroll1->value(), 2047);
    QCOMPARE(p.Read_Data->text(), " 44");

    const auto sent = unit_->requests();
    QCOMPARE(sent.size(), size_t{3});
    // Byte 0 is the sequence number, which this test does not fix, so it is left out. The address
    // goes high byte first: 2047 is 0x07FF.
    QCOMPARE(slice(sent[0], 1, 5), (Bytes{'W', 0x07, 0xFF, 44}));
    QCOMPARE(slice(sent[1], 1, 4), (Bytes{'R', 0x07, 0xFF}));
    QCOMPARE(slice(sent[2], 1, 4), (Bytes{'R', 0x07, 0xFF}));
  }

  // Each message is taken right after its click, so a field that gave none, or a second one, would
  // fail at its own step. The cases are a non-number, a negative address and a data value above
  // 32767.
  void bad_fields_give_a_message_and_no_exchange() {
    open_unit();
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    p.Read_Add->setText("2k");
    p.EE_Read->click();
    QCOMPARE(test::take_messages(), std::string(kReadAddressMessage) + "\n");
    QCOMPARE(p.Read_Data->text(), "");
    p.Write_Add->setText("-1");
    p.EE_Write->click();
    QCOMPARE(test::take_messages(), std::string(kWriteAddressMessage) + "\n");
    // The address has to be valid now, because a bad one is reported before the data is looked at.
    p.Write_Add->setText("1");
    p.Write_Data->setText("65535");
    p.EE_Write->click();
    QCOMPARE(test::take_messages(), std::string(kWriteDataMessage) + "\n");
    QVERIFY(unit_->requests().empty());
  }

  void l3_sequence_and_shared_ram() {
    open_unit();
    panel_ = std::make_unique<FrmMain>(connection(), test_panel_state());
    Panel p(*panel_);
    connection().seq_num = 100;
    p.CMD_L3->click();
    // The three requests use 100, 102 and 103, and the counter stays at the last.
    QCOMPARE(connection().seq_num, uint8_t{103});
    // The bytes 1..16 written at 35 read back through the scroll bar.
    p.SR_VScroll->setValue(40);
    QCOMPARE(p.SR_Add->text(), "40");
    // Address 40 lies 5 past the start at 35, so it holds the sixth byte written, 6.
    QCOMPARE(p.SR_Data->text(), " 6");
    p.SR_VScroll->setValue(128);
    // 128 is outside the written block, 35 to 50, so only the address is checked, not the data.
    QCOMPARE(p.SR_Add->text(), "128");

    const auto sent = unit_->requests();
    QCOMPARE(sent.size(), size_t{5});
    QCOMPARE(slice(sent[0], 0, 3), (Bytes{100, 'L', 1}));
    QCOMPARE(slice(sent[1], 0, 3), (Bytes{102, 'L', 2}));
    QCOMPARE(slice(sent[2], 0, 20),
             (Bytes{103, 'w', 16, 35, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // The shared RAM read repeats 103, the number of the last request of the sequence.
    QCOMPARE(slice(sent[3], 0, 4), (Bytes{103, 'r', 1, 40}));
    QCOMPARE(slice(sent[4], 1, 4), (Bytes{'r', 1, 128}));
  }

  // The panel's controls worked in a rapid, random (seeded) order against
  // the simulated unit, as an impatient hand does: nothing may end the
  // program, and the panel stays usable throughout. The sanitizer build runs
  // it too.
  void random_clicks_end_nothing() {
    open_unit();
    show_frm_main(connection(), test_panel_state());
    // A QPointer turns null when the window is deleted; the loop uses that to notice a closed
    // panel.
    QPointer<FrmMain> p = frm_main();
    QVERIFY(p);
    QVERIFY(QTest::qWaitForWindowActive(p.data()));
    // VANTREL_PANEL_SEED explores other orders; the suite runs this one.
    const char* seed = std::getenv("VANTREL_PANEL_SEED");
    // Text in the variable that does not start with a number gives seed 0.
    std::mt19937 random(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261216u);
    // Takes the remainder of the raw engine output, since the standard distributions may give
    // different values in different libraries. The result is 0 to n - 1, and n must be above zero.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Values on both sides of the limits, signs, blanks, an empty text, non-numbers, and a number
    // too large for 32 bits.
    const QStringList typed = {"0",    "35", "2047", "2048", "-1",  "32767", "32768",
                               " 12 ", "",   "x",    "+-5",  "255", "-129",  "99999999999"};
    // Declared outside the try block so that the failure text can name the event.
    int events = 0;
    try {
      for (; events < 3000; ++events) {
        if (!p) {  // closed with its close box: opened again
          show_frm_main(connection(), test_panel_state());
          p = frm_main();
          QVERIFY(p);
        }
        // The exit button only hides the panel, so the same window is shown again.
        if (!p->isVisible()) show_frm_main(connection(), test_panel_state());
        // Looked up anew each round, because the window may have been replaced since the last one.
        Panel w(*p);
        QScrollBar* bar = pick(2) ? w.SR_VScroll : w.VScroll1;
        const QPoint top(bar->width() / 2, 3);
        const QPoint bottom(bar->width() / 2, bar->height() - 4);
        switch (pick(15)) {
          case 0:
            QTest::mouseClick(w.cmdUpdate, Qt::LeftButton);
            break;
          case 1:
            QTest::mouseClick(w.EE_Read, Qt::LeftButton);
            break;
          case 2:
            QTest::mouseClick(w.EE_Write, Qt::LeftButton);
            break;
          case 3:
            QTest::mouseClick(w.CMD_L3, Qt::LeftButton);
            break;
          case 4:
            QTest::mouseClick(bar, Qt::LeftButton, {}, pick(2) ? top : bottom);
            break;
          case 5: {  // held down long enough to repeat
            // Waiting runs the event loop, in which the window could be deleted, so the bar is
            // checked before the release touches it.
            QPointer<QScrollBar> held = bar;
            QTest::mousePress(bar, Qt::LeftButton, {}, pick(2) ? top : bottom);
            QTest::qWait(pick(40) == 0 ? 320 : pick(2) * 10);  // now and then past the repeat delay
            QVERIFY2(held, "the panel went while a scroll bar arrow was held");
            // Released at the top even after a press at the bottom, so some releases land away
            // from the pressed arrow.
            QTest::mouseRelease(bar, Qt::LeftButton, {}, top);
            break;
          }
          case 6: {
            bar->setFocus();
            const Qt::Key keys[] = {Qt::Key_Up,       Qt::Key_Down, Qt::Key_PageUp,
                                    Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
            QTest::keyClick(bar, keys[pick(6)]);
            break;
          }
          case 7: {  // the thumb dragged and let go
            bar->setSliderDown(true);
            // The + 1 makes the maximum itself reachable, since pick() stops one short of its
            // argument.
            bar->setSliderPosition(pick(bar->maximum() + 1));
            bar->setSliderDown(false);
            break;
          }
          case 8: {
            QAbstractButton* b[] = {w.chkLED1, w.chkLED2, w.chkP1B0,
                                    w.chkP1B1, w.chkP1B2, w.chkP1B3};
            QTest::mouseClick(b[pick(6)], Qt::LeftButton);
            break;
          }
          case 9: {
            QLineEdit* fields[] = {w.Write_Add, w.Write_Data, w.Read_Add};
            QLineEdit* f = fields[pick(3)];
            // Selected first so that typing replaces the old text. The empty entry sends no keys
            // and leaves the field as it was.
            f->selectAll();
            QTest::keyClicks(f, typed[pick(int(typed.size()))]);
            break;
          }
          case 10:
            QTest::qWait(pick(3) * 10);
            break;  // the timer ticks
          case 11:
            if (pick(4) == 0) QTest::mouseClick(w.cmdExit, Qt::LeftButton);
            break;
          case 12:
            if (pick(8) == 0) {
              w.window.close();  // discarded at once, as the event loop would
              // Runs the pending deletion here. The pointers in w dangle afterwards, so nothing
              // may use them before the next round builds a new Panel.
              QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            break;
          case 13:  // a quick second click on an arrow, or the wheel
            if (pick(2)) {
              QTest::mouseDClick(bar, Qt::LeftButton, {}, pick(2) ? top : bottom);
            } else {
              const QPointF at = bar->rect().center();
              // 120 is one wheel notch in Qt's units; the sign picks the direction.
              QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, pick(2) ? 120 : -120),
                                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
              QApplication::sendEvent(bar, &wheel);
            }
            break;
          default:
            QCoreApplication::processEvents();
            break;
        }
        test::take_messages();  // the bad-field messages, as the user closes them
      }
    } catch (const test::FatalError& e) {
      QFAIL(qPrintable(QString("event %1 ended the program: %2").arg(events).arg(e.what())));
    }
    QCOMPARE(events, 3000);
    // Still talking to the unit in step.
    if (!p) {
      show_frm_main(connection(), test_panel_state());
      p = frm_main();
    }
    // setValue() signals only a real change, so a bar already at 40 is moved to 41 to make sure
    // that a read takes place.
    Panel(*p).SR_VScroll->setValue(Panel(*p).SR_VScroll->value() == 40 ? 41 : 40);
    QCOMPARE(Panel(*p).SR_Add->text(), QString::number(Panel(*p).SR_VScroll->value()));
    p->close();
    QTRY_VERIFY(!p);
  }

  void counter_goes_on_while_hidden() {
    show_frm_main(connection(), test_panel_state());
    QPointer<FrmMain> p = frm_main();
    QVERIFY(p && p->isVisible());
    QTRY_VERIFY(Panel(*p).Text1->text() != "junk");
    // No events run between this and the wait above, so the count cannot move between the tick
    // that set the text and this comparison.
    QCOMPARE(Panel(*p).Text1->text(), number(test_panel_state().timer_count));
    QVERIFY(Panel(*p).Text1->text().startsWith(' '));

    Panel(*p).cmdExit->click();
    QVERIFY(!p->isVisible());
    const int before = test_panel_state().timer_count;
    // Three more ticks at 100 ms fit well within the macro's default wait of five seconds.
    QTRY_VERIFY(test_panel_state().timer_count >= before + 3);

    show_frm_main(connection(), test_panel_state());
    QCOMPARE(frm_main(), p.data());
    QVERIFY(p->isVisible());
    QCOMPARE(Panel(*p).Text1->text(), number(test_panel_state().timer_count));

    // The close box discards the panel; the next one starts afresh but the
    // count goes on.
    Panel(*p).Write_Add->setText("77");
    p->close();
    // The deletion needs the event loop, which this macro runs while it waits.
    QTRY_VERIFY(!p);
    QVERIFY(!frm_main());
    const int at_close = test_panel_state().timer_count;
    show_frm_main(connection(), test_panel_state());
    FrmMain* again = frm_main();
    QVERIFY(again);
    // The fields belong to the window and start over, while the count lives in test_panel_state()
    // and survives it.
    QCOMPARE(Panel(*again).Text1->text(), "junk");
    QCOMPARE(Panel(*again).Write_Add->text(), "0");
    QTRY_VERIFY(Panel(*again).Text1->text() != "junk");
    QVERIFY(test_panel_state().timer_count > at_close);
    // This window is not held in panel_, so cleanup() would not remove it.
    again->close();
    QTRY_VERIFY(!frm_main());
  }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestPanelWindow)
#include "test_frm_main.moc"
