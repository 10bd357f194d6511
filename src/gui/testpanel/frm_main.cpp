/*
 * Builds the test panel's controls and turns clicks, scroll movements and timer ticks into calls
 * on the panel core. The constructor creates the controls, then connects them, then starts the
 * timer. The handlers that reach the unit take their inputs from the widgets or the scroll value
 * and call the core with the shared connection. What comes back goes straight into the widgets,
 * which hold the last reading until the next one. One panel exists at a time, tracked by a guarded
 * pointer that the two free functions at the end use.
 */
#include "gui/testpanel/frm_main.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "core/common/text.h"
#include "core/testpanel/panel_core.h"
#include "gui/widgets/form_fit.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

// Becomes null by itself when the panel is destroyed, so a plain null test tells whether a new one
// must be made.
QPointer<FrmMain> g_frm_main;

// Returns the widget in its own type, so that a control can be made, named, placed and assigned in
// one expression.
template <typename W>
W* placed(W* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(name);
  place(w, left, top, width, height);
  return w;
}

QGroupBox* frame(QWidget* parent, const char* name, const char* caption, int left, int top,
                 int width, int height) {
  return placed(new QGroupBox(caption, parent), name, left, top, width, height);
}

QLabel* label(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
              int height) {
  return placed(new QLabel(caption, parent), name, left, top, width, height);
}

QLineEdit* text_box(QWidget* parent, const char* name, const char* text, int left, int top,
                    int width, int height) {
  return placed(new QLineEdit(text, parent), name, left, top, width, height);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, int left, int top,
                    int width, int height) {
  auto* b = placed(new QPushButton(caption, parent), name, left, top, width, height);
  b->setAutoDefault(false);
  return b;
}

// A check box drawn as a push button: pressed is 1.
QPushButton* bit_button(QWidget* parent, const char* name, const char* caption, int left, int top) {
  QPushButton* b = button(parent, name, caption, left, top, 375, 255);
  b->setCheckable(true);
  return b;
}

// Starts hollow: the green shows only once set_fill_solid(true) is called.
CircleShape* indicator(QWidget* parent, const char* name, int left, int top) {
  auto* c = placed(new CircleShape(parent), name, left, top, 375, 255);
  c->set_fill_color(QColor(0, 128, 0));
  c->set_fill_solid(false);
  return c;
}

QProgressBar* analog_bar(QWidget* parent, const char* name) {
  auto* bar = placed(new QProgressBar(parent), name, 240, 240, 3975, 255);
  // QProgressBar ignores a value outside its range and keeps the former one, so the range must
  // cover a whole reading.
  bar->setRange(0, 255);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// Reports a change only when the value settles (a click, a key, the end of a
// drag); while the thumb is dragged it reports the position through
// sliderMoved.
QScrollBar* scroll_bar(QWidget* parent, const char* name, int maximum, int left, int top, int width,
                       int height) {
  auto* bar = placed(new QScrollBar(Qt::Vertical, parent), name, left, top, width, height);
  bar->setRange(0, maximum);
  bar->setSingleStep(1);
  // A click beside the thumb moves one address, as the arrows do; Qt's default page step would
  // skip ten.
  bar->setPageStep(1);
  bar->setTracking(false);
  return bar;
}

bool pressed(const QAbstractButton* b) {
  return b->isChecked();
}

QString plain_decimal(int value) {
  return QString::number(value);
}
QString number(long value) {
  return QString::fromStdString(number_text(value));
}

}  // namespace

// Keeps references to `conn` and `state`, so both must outlive the window.
FrmMain::FrmMain(Connection& conn, TestPanelState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      conn_(conn),
      state_(state) {
  setObjectName("frmMain");
  setWindowTitle("USB GX-4 Test Program");
  // Closing destroys the window and its children, the timer included, and so empties g_frm_main;
  // hiding does neither.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(twips_x(9585), twips_y(6360));
  create_controls();
  connect_controls();
  Timer1->start();
}

// Gives every control pointer its first value, so nothing may use one before this has run. Places
// are relative to the parent: a control moved into or out of a frame needs its coordinates changed
// too.
void FrmMain::create_controls() {
  Frame1 = frame(this, "Frame1", "Buttons", 240, 240, 1815, 1095);
  cButton1 = indicator(Frame1, "cButton1", 120, 240);
  lblButton1 = label(Frame1, "lblButton1", "Button 1", 600, 240, 1095, 255);
  cButton2 = indicator(Frame1, "cButton2", 120, 720);
  lblButton2 = label(Frame1, "lblButton2", "Button 2", 600, 720, 1095, 255);

  Frame3 = frame(this, "Frame3", "LEDs", 2280, 240, 1935, 1095);
  chkLED1 = placed(new QCheckBox("LED 1", Frame3), "chkLED1", 480, 360, 1215, 255);
  chkLED2 = placed(new QCheckBox("LED 2", Frame3), "chkLED2", 480, 720, 975, 255);

  Frame5 = frame(this, "Frame5", "Analog1", 4440, 840, 4455, 975);
  pbAnalog1 = analog_bar(Frame5, "pbAnalog1");
  Label3 = label(Frame5, "Label3", "Potentiometer", 240, 600, 1095, 255);
  lblAnalog1 = label(Frame5, "lblAnalog1", "0", 1320, 600, 975, 255);

  // The port 0 bits lie on the window, over the frame; the user cannot
  // change them.
  Frame2 = frame(this, "Frame2", "Port 0", 240, 1800, 1815, 1095);
  Label2 = label(Frame2, "Label2", "Bits", 240, 240, 855, 255);
  // As siblings of Frame2 these must be created after it to be drawn above it. Their places count
  // from the window: 480, 2400 is 240, 600 inside the frame at 240, 1800.
  chkP0B3 = bit_button(this, "chkP0B3", "3", 480, 2400);
  chkP0B2 = bit_button(this, "chkP0B2", "2", 840, 2400);
  chkP0B1 = bit_button(this, "chkP0B1", "1", 1200, 2400);
  chkP0B0 = bit_button(this, "chkP0B0", "0", 1560, 2400);
  // Shown as inputs: they take no clicks and no focus, but stay drawn as
  // enabled buttons so that a pressed bit reads clearly.
  for (QPushButton* b : {chkP0B3, chkP0B2, chkP0B1, chkP0B0}) {
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->setFocusPolicy(Qt::NoFocus);
  }

  Frame4 = frame(this, "Frame4", "Port 1", 2280, 1800, 1935, 1095);
  Label1 = label(Frame4, "Label1", "Bits (Press to Set)", 360, 240, 1455, 255);
  chkP1B3 = bit_button(Frame4, "chkP1B3", "3", 360, 600);
  chkP1B2 = bit_button(Frame4, "chkP1B2", "2", 720, 600);
  chkP1B1 = bit_button(Frame4, "chkP1B1", "1", 1080, 600);
  chkP1B0 = bit_button(Frame4, "chkP1B0", "0", 1440, 600);

  Frame6 = frame(this, "Frame6", "Analog2", 4440, 1920, 4455, 975);
  pbAnalog2 = analog_bar(Frame6, "pbAnalog2");
  Label4 = label(Frame6, "Label4", "Temperature", 240, 600, 1095, 255);
  lblAnalog2 = label(Frame6, "lblAnalog2", "0", 1320, 600, 975, 255);
  // The readings start right where their captions may end.
  lblAnalog1->setIndent(4);
  lblAnalog2->setIndent(4);

  cmdUpdate = button(this, "cmdUpdate", "Update", 6480, 240, 1095, 495);
  cmdExit = button(this, "cmdExit", "Exit", 8040, 240, 1215, 495);
  Text1 = text_box(this, "Text1", "junk", 1440, 3600, 2175, 285);
  EE_Write = button(this, "EE_Write", "EE Write", 4320, 3600, 975, 495);
  EE_Read = button(this, "EE_Read", "EE Read", 5640, 3600, 975, 495);
  CMD_L3 = button(this, "CMD_L3", "L3_CMD", 6960, 3600, 975, 495);
  Label5 = label(this, "Label5", "Address", 3360, 4320, 615, 255);
  Write_Add = text_box(this, "Write_Add", "0", 4320, 4320, 975, 285);
  Read_Add = text_box(this, "Read_Add", "0", 5640, 4320, 975, 285);
  VScroll1 = scroll_bar(this, "VScroll1", 2047, 6840, 4320, 255, 1335);
  Label6 = label(this, "Label6", "Data", 3360, 4800, 615, 255);
  Write_Data = text_box(this, "Write_Data", "0", 4320, 4800, 975, 285);
  Read_Data = text_box(this, "Read_Data", "", 5640, 4800, 975, 285);

  Frame7 = frame(this, "Frame7", "Shared RAM", 600, 4560, 2655, 1575);
  SR_VScroll = scroll_bar(Frame7, "SR_VScroll", 128, 600, 240, 255, 1095);
  SR_Add = text_box(Frame7, "SR_Add", " ", 1080, 360, 615, 315);
  Label8 = label(Frame7, "Label8", "Address", 1800, 360, 735, 255);
  SR_Data = text_box(Frame7, "SR_Data", " ", 1080, 840, 615, 315);
  Label9 = label(Frame7, "Label9", "Data", 1800, 840, 735, 255);

  Label7 = label(this, "Label7", "Address", 0, 0, 615, 255);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // In milliseconds: about ten ticks a second.
  Timer1->setInterval(100);
  // Measures the children that exist at the call, so it comes after the last caption is created.
  fit_font(this);
  // Frame captions sit on the frame's line, so the contents' places (given
  // from the frame's top) fall inside it whatever the style.
  setStyleSheet(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 0.6em; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }");
}

// Runs after the controls are set up, so setting their ranges and first values reaches no handler
// and starts no read. A scroll bar dragged from 0 to 500 sends sliderMoved on the way and
// valueChanged once, on release.
void FrmMain::connect_controls() {
  connect(cmdUpdate, &QPushButton::clicked, this, &FrmMain::cmdUpdate_Click);
  connect(EE_Read, &QPushButton::clicked, this, &FrmMain::EE_Read_Click);
  connect(EE_Write, &QPushButton::clicked, this, &FrmMain::EE_Write_Click);
  connect(VScroll1, &QScrollBar::valueChanged, this, &FrmMain::VScroll1_Change);
  connect(VScroll1, &QScrollBar::sliderMoved, this, &FrmMain::VScroll1_Scroll);
  connect(SR_VScroll, &QScrollBar::valueChanged, this, &FrmMain::SR_VScroll_Change);
  connect(SR_VScroll, &QScrollBar::sliderMoved, this, &FrmMain::SR_VScroll_Scroll);
  connect(CMD_L3, &QPushButton::clicked, this, &FrmMain::CMD_L3_Click);
  connect(Timer1, &QTimer::timeout, this, &FrmMain::Timer1_Timer);
  connect(cmdExit, &QPushButton::clicked, this, &FrmMain::cmdExit_Click);
}

// One exchange does both directions: it sends the LEDs and port 1 as the panel shows them, and its
// answer refreshes the buttons, port 0 and the analog readings. Pressing a port 1 bit or an LED
// box alone sends nothing.
void FrmMain::cmdUpdate_Click() {
  IoOutputs out;
  out.led1 = chkLED1->isChecked();
  out.led2 = chkLED2->isChecked();
  // Each pressed bit counts as 1 times its weight: bits 0 and 3 pressed give 1 + 8 = 9, and all
  // four give 15.
  out.port1 = static_cast<uint8_t>(pressed(chkP1B0) + 2 * pressed(chkP1B1) + 4 * pressed(chkP1B2) +
                                   8 * pressed(chkP1B3));
  const IoInputs in = state_.raw_exchange(out, conn_);

  cButton1->set_fill_solid(in.button1);
  cButton2->set_fill_solid(in.button2);
  // Only the low four bits are shown: 6 (binary 0110) presses bits 1 and 2 and releases 0 and 3.
  chkP0B0->setChecked(in.port0 & 1);
  chkP0B1->setChecked((in.port0 >> 1) & 1);
  chkP0B2->setChecked((in.port0 >> 2) & 1);
  chkP0B3->setChecked((in.port0 >> 3) & 1);
  lblAnalog1->setText(plain_decimal(in.analog1));
  lblAnalog2->setText(plain_decimal(in.analog2));
  pbAnalog1->setValue(in.analog1);
  pbAnalog2->setValue(in.analog2);
}

// Hands the address over as typed text. When no byte comes back, Read_Data keeps what it showed
// before.
void FrmMain::EE_Read_Click() {
  if (auto byte = panel_read_eeprom(Read_Add->text().toStdString(), conn_))
    Read_Data->setText(number(*byte));
}

// Leaves the read fields alone; seeing the byte written takes a separate read.
void FrmMain::EE_Write_Click() {
  panel_write_eeprom(Write_Add->text().toStdString(), Write_Data->text().toStdString(), conn_);
}

// The address must be in Read_Add before the read, because EE_Read_Click takes it from there.
// Typing an address does not move the bar: with the bar at 5 and 100 typed, one step down reads
// address 6.
void FrmMain::VScroll1_Change(int value) {
  Read_Add->setText(plain_decimal(value));
  EE_Read_Click();
}

// Previews the address during a drag without reading the unit at each position.
void FrmMain::VScroll1_Scroll(int value) {
  Read_Add->setText(plain_decimal(value));
}

// SR_Add only displays the address; the read uses the bar's value. The bar ends at 128, so the
// cast to a byte loses nothing, and a larger maximum must stay within 255.
void FrmMain::SR_VScroll_Change(int value) {
  SR_Add->setText(plain_decimal(value));
  SR_Data->setText(number(read_shared_ram_byte(static_cast<uint8_t>(value), conn_)));
}

void FrmMain::SR_VScroll_Scroll(int value) {
  SR_Add->setText(plain_decimal(value));
}

void FrmMain::CMD_L3_Click() {
  send_l3_sequence(conn_);
}

// Overwrites Text1 at each tick, so its starting text and anything typed there last a tenth of a
// second at most. The count is read from `state`, not from the window.
void FrmMain::Timer1_Timer() {
  state_.tick();
  Text1->setText(number(state_.timer_count));
}

// Hiding is not closing, so the window is not deleted and its fields, connections and running
// timer stay as they are.
void FrmMain::cmdExit_Click() {
  hide();
}

FrmMain* frm_main() {
  return g_frm_main;
}

void show_frm_main(Connection& conn, TestPanelState& state) {
  // The arguments count only when a panel is created. One that still exists, even hidden, keeps
  // the connection and state it was built with; it must be closed before a panel can work on
  // others.
  if (!g_frm_main) g_frm_main = new FrmMain(conn, state);
  g_frm_main->show();
  // A panel already open may lie behind other windows, where show() alone would change nothing.
  g_frm_main->raise();
  g_frm_main->activateWindow();
}

}  // namespace vantrel
