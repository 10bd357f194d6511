/*
 * Drives the four constant editor windows against a simulated unit and judges them by three
 * things: what their controls show, which messages appear, and which EEPROM reads and writes reach
 * the unit. A test stores bytes in the unit, loads a fixture definitions file into the
 * program-wide definitions, opens an editor on one function and works it by mouse or keyboard.
 * Clearing the unit's trace between steps matters, because exchanges are compared as whole lists.
 * Further tests check refused blocks, opening by type, and captions that are too long or look like
 * markup.
 */
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/comm/commands.h"
#include "core/definitions/const_file.h"
#include "core/program/program.h"
#include "gui/editors/d8lr.h"
#include "gui/editors/d8p1.h"
#include "gui/editors/d8sl1.h"
#include "gui/editors/d8sl2.h"
#include "gui/editors/editor_parts.h"
#include "gui/editors/editors.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
namespace fs = std::filesystem;

using Bytes = std::vector<std::pair<int, int>>;  // EEPROM address, byte
// The type travels through QVariant as a column of the data tables, which needs it known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(Bytes)

namespace {

const fs::path kFixtures = fs::path(VANTREL_FIXTURES_DIR) / "editors";
// Compared with the label's text, and in default_then_close_writes_nothing() also used to find the
// label, so it must match the editors' wording to the letter.
const QString kReminder = "Click on the \"Write\" button to update the data.";
const QString kOutOfRange =
    "Constant value out of range - Setting to default value.  Constants may need to be loaded!\n";

// Function indexes in editors.def.
enum {
  kSwitches,
  kFanTrim,
  kPumpOffset,
  kWideLimits,
  kDefaultOutside,
  kHeaterMode,
  kValve,
  kValveWithoutPictures
};

// The unit's exchanges since the trace was last cleared, as "R 100" and "W 100 0xA5".
QStringList exchanges(const test::SimUnit& unit) {
  QStringList out;
  for (const std::string& e : test::exchanges(unit.requests())) out << QString::fromStdString(e);
  return out;
}

// The messages shown since the last call.
QString messages() {
  // Taking the messages also empties the store, so a call whose result is dropped serves to
  // discard what has gathered.
  return QString::fromStdString(test::take_messages());
}

// A program folder holding the fixture pictures, and beside it a real image
// under a name a definitions file might try to climb to.
struct AppDir {
  // Declared before dir, whose initializer uses it; members are initialized in order of
  // declaration. The folder has to outlive the editor under test, because pictures are read again
  // when an option is chosen. Tests therefore declare their AppDir first.
  test::TempDir root;
  fs::path dir = root / "app";
  AppDir() {
    fs::create_directories(dir);
    fs::copy(kFixtures / "pictures", dir / "pictures");
    // The content is PNG in spite of the name. Were the climb allowed, the picture would load and
    // show, so picture_missing_or_outside() can tell a refused path from an unusable file.
    QImage(20, 20, QImage::Format_RGB32)
        .save(QString::fromStdString((root / "editors.def").string()), "PNG");
    // The trailing slash belongs to the value, since a picture name is joined directly onto it.
    program().app_dir = dir.string() + "/";
  }
};

// What the editors work on: the program-wide instances, as the main window
// hands them down.
UnitContext context() {
  // The writer is not given here and stays as UnitContext has it;
  // write_goes_through_the_context_writer() puts its own in place.
  return {connection(), definitions(), program()};
}

// The unit holding `bytes`, `file` read as the definitions, its trace cleared.
bool prepare(test::SimUnit& unit, const char* file, const Bytes& bytes) {
  // The order counts. The unit must be open before bytes can be written, and the trace is cleared
  // after them so that the setup's writes do not show up in the lists the tests compare. Messages
  // and definitions are emptied last, which keeps an earlier test's out of this one. The result
  // tells whether the definitions file loaded.
  unit.open();
  for (auto [address, value] : bytes)
    write_eeprom_byte(static_cast<int16_t>(address), static_cast<uint8_t>(value), connection());
  unit.clear_trace();
  messages();
  definitions() = Definitions();
  return definitions().load((kFixtures / file).string());
}

template <typename Editor>
std::unique_ptr<Editor> shown(std::unique_ptr<Editor> editor) {
  // Waits until the window system has really put the window up, since clicks and measured
  // positions need a laid-out window. If that times out the editor is destroyed and the caller
  // gets null.
  editor->show();
  if (!QTest::qWaitForWindowExposed(editor.get())) return nullptr;
  return editor;
}

// The editor of `type` for function `f`, loaded and shown; null when it did
// not load.
std::unique_ptr<QDialog> open_loaded(const QString& type, int f) {
  // Loading comes before showing, so an editor whose block is refused never becomes a window. The
  // lambda is generic because each editor class is its own type until it is returned as a QDialog.
  auto loaded = [](auto editor) -> std::unique_ptr<QDialog> {
    if (!editor->load()) return nullptr;
    return shown(std::move(editor));
  };
  if (type == "D8LR") return loaded(std::make_unique<D8LR>(context(), f));
  if (type == "D8SL1") return loaded(std::make_unique<D8SL1>(context(), f));
  if (type == "D8SL2") return loaded(std::make_unique<D8SL2>(context(), f));
  if (type == "D8P1") return loaded(std::make_unique<D8P1>(context(), f));
  return nullptr;
}

// Null can mean three things: the definitions file did not load, the editor refused its block, or
// the window never appeared. Callers check for it at once. The unit is the caller's, who inspects
// its trace and EEPROM afterwards and must keep it alive as long as the editor.
template <typename Editor>
std::unique_ptr<Editor> open_editor_of(const Bytes& bytes, int function, test::SimUnit& unit,
                                       const char* file = "editors.def") {
  if (!prepare(unit, file, bytes)) return nullptr;
  auto editor = std::make_unique<Editor>(context(), function);
  if (!editor->load()) return nullptr;
  return shown(std::move(editor));
}

void click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

bool shows(QWidget* w) {
  // Asks whether the control would be seen whenever its window is, so the answer depends on the
  // control and its parents inside the window, not on the window's own state.
  return w->isVisibleTo(w->window());
}

// The control of an editor named `name`, found as a person finds it: by
// what it is.
template <typename W>
W* child(const QWidget* editor, const QString& name) {
  W* w = editor->findChild<W*>(name);
  // qFatal() ends the whole test program, so a wrong control name cannot pass as a null pointer.
  // Tests that take names from a data row use findChild() with QVERIFY2 instead, which fails just
  // that row.
  if (!w) qFatal("%s has no control %s", qPrintable(editor->objectName()), qPrintable(name));
  return w;
}
template <typename W, typename Editor>
W* child(const std::unique_ptr<Editor>& editor, const QString& name) {
  return child<W>(editor.get(), name);
}

// The red reminder; each editor gives it its own name.
QLabel* reminder(const QWidget* editor) {
  const QString type = editor->objectName();
  // The object name of an editor is its type. The label names are not interchangeable: the
  // switched slider has a Label1 too, but there it is one of the captions that grey with the
  // setting.
  return child<QLabel>(editor, type == "D8LR"    ? "Label8"
                               : type == "D8SL1" ? "Label1"
                                                 : "w_reminder_label");
}
template <typename Editor>
QLabel* reminder(const std::unique_ptr<Editor>& editor) {
  return reminder(editor.get());
}

// The bits the left boxes show as set (black), checking that each row has
// exactly one black box.
int shown_bits(const QWidget& e) {
  // The box that is not chosen must have the window's button colour; any other colour counts as a
  // fault.
  const QColor face = e.palette().color(QPalette::Button);
  int bits = 0;
  for (int k = 0; k < 8; ++k) {
    const QString row = "option" + QString::number(k);
    const ClickBox* set = child<ClickBox>(&e, row + "L");
    const ClickBox* clear = child<ClickBox>(&e, row + "R");
    const bool left = set->colour() == Qt::black;
    const bool right = clear->colour() == Qt::black;
    // A row with both boxes black, neither black, or the other box in a wrong colour makes the
    // whole result -1, which equals no expected byte. Otherwise row k gives bit k: black left
    // boxes in rows 0, 2, 5 and 7 add up to 1 + 4 + 32 + 128 = 0xA5.
    if (left == right || (left ? clear : set)->colour() != face) return -1;
    if (left) bits |= 1 << k;
  }
  return bits;
}

QSize picture_size(const QWidget& e) {
  // Without a picture the result is an invalid size, for which isEmpty() is true.
  QPixmap p = child<QLabel>(&e, "Picture1")->pixmap();
  return p.isNull() ? QSize() : p.size();
}

// Presses Tab in the active window until `target` has the focus; false when
// the focus chain does not reach it.
bool tab_to(QWidget* target) {
  // The focus is looked at before each key press, so a target that already has it costs no Tab.
  // The limit ends the search when the chain never reaches the target; it must stay larger than
  // the longest chain, and the bit switch editor alone has sixteen boxes and its buttons.
  for (int i = 0; i < 40; ++i) {
    if (QApplication::focusWidget() == target) return true;
    // Before anything has the focus, the key goes to the window itself, which starts the chain.
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : target->window();
    QTest::keyClick(from, Qt::Key_Tab);
  }
  return false;
}

void key(Qt::Key k) {
  // Something must have the focus already, so a call follows a tab_to() or a click.
  QTest::keyClick(QApplication::focusWidget(), k);
}

// The captions in `window` that their boxes cut: a label's text wider or
// taller than its box, a frame's title wider than its frame.
QStringList cut_captions(const QWidget* window) {
  QStringList cut;
  for (const QLabel* l : window->findChildren<QLabel*>()) {
    if (l->text().isEmpty()) continue;
    const QRect r = l->contentsRect();
    const QFontMetrics m(l->font());
    // A wrapping label is judged by the height its text needs at the present width, a plain one by
    // the width of its single line and the height of the font.
    bool fits = l->wordWrap()
                    ? l->heightForWidth(l->width()) <= l->height()
                    : m.horizontalAdvance(l->text()) <= r.width() && m.height() <= r.height();
    // Wrapping breaks between words only: a word wider than the box is cut.
    for (const QString& word : l->text().split(' ', Qt::SkipEmptyParts))
      if (m.horizontalAdvance(word) > r.width()) fits = false;
    if (!fits) cut << l->objectName() + ": " + l->text();
  }
  for (const QGroupBox* g : window->findChildren<QGroupBox*>()) {
    // The style draws the title from a small indent at the left.
    const QFontMetrics m(g->font());
    // The two extra character widths stand for that indent, so a title that would just fit without
    // it is reported as cut.
    if (m.horizontalAdvance(g->title()) + 2 * m.averageCharWidth() > g->width())
      cut << g->objectName() + ": " + g->title();
  }
  return cut;
}

// The sample applications' constants as rows: application, function, type.
struct SampleConstant {
  QString application;
  int function;
  QString type;
  QString name;
};

// The list is built anew at each call and sample_captions_fit() picks from it by index, so the
// order must be the same each time.
std::vector<SampleConstant> sample_constants() {
  std::vector<SampleConstant> out;
  for (const char* app : {"VTR-PUMP", "VTR-FAN"}) {
    Definitions defs;
    const fs::path file = fs::path(VANTREL_SAMPLES_DIR) / app / (std::string(app) + ".def");
    // A sample that does not load is left out without an error here; the minimum count in
    // sample_captions_fit_data() notices it.
    if (!defs.load(file.string())) continue;
    for (int i = 0; i < defs.function_count; ++i)
      out.push_back({app, i, QString::fromStdString(defs.function_types[std::size_t(i)]),
                     QString::fromStdString(defs.function_names[std::size_t(i)])});
  }
  return out;
}

// The editor of a sample constant, loaded from a unit with an erased EEPROM
// and shown; the sample's own folder serves as the program folder.
std::unique_ptr<QDialog> open_sample(test::SimUnit& unit, const SampleConstant& c) {
  unit.open();
  definitions() = Definitions();
  const fs::path dir = fs::path(VANTREL_SAMPLES_DIR) / c.application.toStdString();
  if (!definitions().load((dir / (c.application.toStdString() + ".def")).string())) return nullptr;
  // Set before the editor loads, because the picture choice looks for its pictures under this
  // folder as soon as it shows the stored setting.
  program().app_dir = dir.string() + "/";
  return open_loaded(c.type, c.function);
}
}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once per row and fetches the columns by name and
// type.
class EditorWindows : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and each row, and drops the program folder a previous one set. The
  // connection and the definitions are not reset here but by the helpers that prepare a unit.
  void init() { program() = Program(); }

  // --- Bit switch editor -------------------------------------------------
  void bit_switches_show_the_stored_byte();
  void bit_switch_clicks_data();
  void bit_switch_clicks();

  // --- Signed slider editor ----------------------------------------------
  void signed_slider_load_data();
  void signed_slider_load();
  void signed_slider_moves_data();
  void signed_slider_moves();

  // --- Switched slider editor --------------------------------------------
  void switched_slider_load_data();
  void switched_slider_load();
  void switched_slider_changes_data();
  void switched_slider_changes();

  // --- Picture choice editor ---------------------------------------------
  void picture_choice_load_data();
  void picture_choice_load();
  void picture_choice_option_switches_picture();
  void picture_choice_reads_picture_each_time();
  void picture_formats_data();
  void picture_formats();
  void picture_missing_or_outside();

  // --- All editors -------------------------------------------------------
  void default_then_close_writes_nothing_data();
  void default_then_close_writes_nothing();
  void unreadable_block_data();
  void unreadable_block();
  void open_editor_by_type_data();
  void open_editor_by_type();
  void open_editor_refuses_other_types();
  void write_goes_through_the_context_writer();

  // --- All editors -------------------------------------------------------
  void sample_captions_fit_data();
  void sample_captions_fit();
  void captions_are_plain_text_data();
  void captions_are_plain_text();
  void hostile_captions_data();
  void hostile_captions();
  void bit_switches_by_keyboard();
  void signed_slider_by_keyboard();
  void switched_slider_by_keyboard();
  void picture_choice_by_keyboard();
};

// ---------------------------------------------------------------------------

void EditorWindows::bit_switches_show_the_stored_byte() {
  test::SimUnit unit;
  auto e = open_editor_of<D8LR>({{100, 0xA5}}, kSwitches, unit);
  QVERIFY(e);
  // Loading costs exactly one read, and nothing is written by showing the byte.
  QCOMPARE(exchanges(unit), QStringList{"R 100"});
  QCOMPARE(shown_bits(*e), 0xA5);  // left boxes black in rows 0, 2, 5, 7
  QVERIFY(!shows(reminder(e)));
  QCOMPARE(reminder(e)->text(), kReminder);
  QCOMPARE(reminder(e)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  QCOMPARE(e->windowTitle(), "Output Switches");
  QCOMPARE(child<QGroupBox>(e, "Frame1")->title(), "Outputs");
  QCOMPARE(child<QGroupBox>(e, "FrameL")->title(), "On");
  QCOMPARE(child<QGroupBox>(e, "FrameR")->title(), "Off");
  QCOMPARE(child<QLabel>(e, "Label0")->text(), "Pump");
  QCOMPARE(child<QLabel>(e, "Label7")->text(), "Spare 7");
  // Each row's label and boxes stand at one height, row 0 at the top.
  auto top = [&e](const QString& name) {
    // Positions are mapped to the window because a widget's own y counts from its parent, and
    // controls in different frames could not be compared that way.
    return child<QWidget>(e, name)->mapTo(e.get(), QPoint(0, 0)).y();
  };
  for (int k = 0; k < 8; ++k) {
    const QString n = QString::number(k);
    const int y = top("Label" + n);
    QCOMPARE(top("option" + n + "L"), y);
    QCOMPARE(top("option" + n + "R"), y);
    if (k) QVERIFY(y > top("Label" + QString::number(k - 1)));
  }
}

void EditorWindows::bit_switch_clicks_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QStringList>("clicks");
  QTest::addColumn<int>("written");

  // Bit 3 is the one bit of 0x08, so this click changes nothing in the byte.
  QTest::newRow("set a bit already set") << 0x08 << QStringList{"option3L"} << 0x08;
  QTest::newRow("set then clear") << 0xA4 << QStringList{"option0L", "option0R"} << 0xA4;
  // Bit 6 is 0x40, and 0xA5 + 0x40 = 0xE5.
  QTest::newRow("set bit 6") << 0xA5 << QStringList{"option6L"} << 0xE5;
  QTest::newRow("clear bit 7") << 0xA5 << QStringList{"option7R"} << 0x25;
  QTest::newRow("clear a bit already clear") << 0xA5 << QStringList{"option1R"} << 0xA5;
  QTest::newRow("default") << 0xA5 << QStringList{"Default_Button"} << 0x0F;
  // Clicks after Default build on the default, not on the stored byte: 0x0F with bit 7 added is
  // 0x8F.
  QTest::newRow("default, then a bit") << 0xA5 << QStringList{"Default_Button", "option7L"} << 0x8F;
}

void EditorWindows::bit_switch_clicks() {
  QFETCH(int, stored);
  QFETCH(QStringList, clicks);
  QFETCH(int, written);
  test::SimUnit unit;
  auto e = open_editor_of<D8LR>({{100, stored}}, kSwitches, unit);
  QVERIFY(e);
  unit.clear_trace();

  for (const QString& name : clicks) {
    // Looked up as a plain widget because the list mixes the coloured boxes with the Default
    // button.
    QWidget* box = e->findChild<QWidget*>(name);
    QVERIFY2(box, qPrintable(name));
    click(box);
  }
  QCOMPARE(shown_bits(*e), written);
  // Expected in every row, including those whose clicks leave the byte as it was: the reminder
  // follows the act of clicking, not a comparison with the stored byte.
  QVERIFY(shows(reminder(e)));
  QVERIFY(exchanges(unit).isEmpty());

  click(child<QPushButton>(e, "Write_Button"));
  // The list has one entry, so Write sends the byte once, with no read before or after it, and
  // does so even when the value equals the stored one.
  QCOMPARE(exchanges(unit), QStringList{QString::asprintf("W 100 0x%02X", written)});
  QCOMPARE(unit.eeprom()[100], written);
  QVERIFY(!shows(reminder(e)));
}

// ---------------------------------------------------------------------------

void EditorWindows::signed_slider_load_data() {
  QTest::addColumn<int>("function");
  QTest::addColumn<int>("address");
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("minimum");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("position");
  // When true, three things are expected together: the out-of-range message, the slider at the
  // replacement value, and the reminder, since the unit still holds the old byte.
  QTest::addColumn<bool>("replaced");  // the message, the default, the reminder
  QTest::addColumn<int>("written");    // by Write right after the load

  // Limits -50..50, default 0x85 (-5).
  QTest::newRow("negative") << +kFanTrim << 101 << 0x85 << -50 << 50 << -5 << false << 0x85;
  QTest::newRow("positive") << +kFanTrim << 101 << 0x05 << -50 << 50 << 5 << false << 0x05;
  QTest::newRow("zero") << +kFanTrim << 101 << 0x00 << -50 << 50 << 0 << false << 0x00;
  // The slider shows 0, yet Write sends back 0x80 and not 0x00: as long as the slider has not
  // moved, the stored byte is kept as it is.
  QTest::newRow("negative zero") << +kFanTrim << 101 << 0x80 << -50 << 50 << 0 << false << 0x80;
  QTest::newRow("at the minimum") << +kFanTrim << 101 << 0xB2 << -50 << 50 << -50 << false << 0xB2;
  // 0x7F is 127, which is above 50, so the default 0x85 takes its place and the slider stands at
  // -5.
  QTest::newRow("above the maximum") << +kFanTrim << 101 << 0x7F << -50 << 50 << -5 << true << 0x85;
  // Limits 0..100, default 10.
  QTest::newRow("below the minimum")
      << +kPumpOffset << 102 << 0x81 << 0 << 100 << 10 << true << 0x0A;
  // Limits -200..300 narrowed to what a byte holds.
  QTest::newRow("wide limits") << +kWideLimits << 106 << 0xFF << -127 << 127 << -127 << false
                               << 0xFF;
  // Limits 10..50, default -5: shown at the nearest limit.
  QTest::newRow("default outside")
      << +kDefaultOutside << 107 << 0x00 << 10 << 50 << 10 << true << 0x0A;
}

// Each row is checked twice: first for what the load shows, then for what Write sends when nothing
// was touched in between.
void EditorWindows::signed_slider_load() {
  QFETCH(int, function);
  QFETCH(int, address);
  QFETCH(int, stored);
  QFETCH(int, minimum);
  QFETCH(int, maximum);
  QFETCH(int, position);
  QFETCH(bool, replaced);
  QFETCH(int, written);
  test::SimUnit unit;
  auto e = open_editor_of<D8SL1>({{address, stored}}, function, unit);
  QVERIFY(e);

  QCOMPARE(exchanges(unit), QStringList{QString::asprintf("R %d", address)});
  // Reading the messages here also clears them, and an empty string is expected when the stored
  // value fits, so any stray message fails the row.
  QCOMPARE(messages(), replaced ? kOutOfRange : QString());
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->minimum(), minimum);
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->maximum(), maximum);
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->value(), position);
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString::number(position));
  QCOMPARE(shows(reminder(e)), replaced);
  // This holds for replaced values as well: the default is in the window alone until Write is
  // clicked.
  QCOMPARE(unit.eeprom()[address], stored);  // nothing written by the load

  // Removes the load's read, so that the comparison below sees nothing but the write.
  unit.clear_trace();
  click(child<QPushButton>(e, "Write_Button"));
  QCOMPARE(exchanges(unit), QStringList{QString::asprintf("W %d 0x%02X", address, written)});
  QVERIFY(!shows(reminder(e)));
}

void EditorWindows::signed_slider_moves_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("written");

  // From -5 (0x85) within -50..50.
  QTest::newRow("set to -12") << "set -12" << -12 << 0x8C;
  QTest::newRow("set to 12") << "set 12" << 12 << 0x0C;
  QTest::newRow("arrow right") << "arrow +" << -4 << 0x84;
  QTest::newRow("arrow left") << "arrow -" << -6 << 0x86;
  // A page moves by one, just as an arrow does, so both pairs of rows expect the same positions.
  QTest::newRow("page right") << "page +" << -4 << 0x84;
  QTest::newRow("page left") << "page -" << -6 << 0x86;
  QTest::newRow("thumb dragged") << "drag -12" << -12 << 0x8C;
  QTest::newRow("dragged to the maximum") << "drag 50" << 50 << 0x32;
}

void EditorWindows::signed_slider_moves() {
  QFETCH(QString, action);
  QFETCH(int, position);
  QFETCH(int, written);
  test::SimUnit unit;
  auto e = open_editor_of<D8SL1>({{101, 0x85}}, kFanTrim, unit);
  QVERIFY(e);
  unit.clear_trace();

  QScrollBar* bar = child<QScrollBar>(e, "HScroll1");
  // An action is a verb and one argument. The argument is "+" or "-" for arrow and page, and a
  // number for set and drag.
  const QStringList words = action.split(' ');
  const bool up = words[1] == "+";
  if (words[0] == "set") {
    bar->setValue(words[1].toInt());
  } else if (words[0] == "arrow") {
    // Triggers the scroll bar's own step action, so the result depends on the step size the editor
    // gave it and not on where an arrow is drawn.
    bar->triggerAction(up ? QScrollBar::SliderSingleStepAdd : QScrollBar::SliderSingleStepSub);
  } else if (words[0] == "page") {
    bar->triggerAction(up ? QScrollBar::SliderPageStepAdd : QScrollBar::SliderPageStepSub);
  } else {
    // While the thumb is dragged without tracking, only the drag reports.
    bar->setTracking(false);
    // With tracking off and the thumb held down, a new slider position is announced as a drag but
    // value() keeps its old number, which the check below confirms at -5. The text, and later the
    // written byte, can then come right only if the editor listens to the drag as well as to value
    // changes. The thumb is never released, so Write also works from the dragged position.
    bar->setSliderDown(true);
    bar->setSliderPosition(words[1].toInt());
    QCOMPARE(bar->value(), -5);
  }
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString::number(position));
  QVERIFY(shows(reminder(e)));
  QVERIFY(messages().isEmpty());

  click(child<QPushButton>(e, "Write_Button"));
  QCOMPARE(exchanges(unit), QStringList{QString::asprintf("W 101 0x%02X", written)});
  QVERIFY(!shows(reminder(e)));
}

// ---------------------------------------------------------------------------

void EditorWindows::switched_slider_load_data() {
  QTest::addColumn<int>("switch_byte");
  QTest::addColumn<int>("value_byte");
  QTest::addColumn<bool>("first");  // Option1 chosen
  QTest::addColumn<int>("position");
  QTest::addColumn<bool>("replaced");  // the message, the default, the reminder
  QTest::addColumn<int>("written_switch");
  QTest::addColumn<int>("written_value");

  // Limits -20..20, defaults 1 and 0x83 (-3).
  QTest::newRow("second setting") << 0 << 0x8A << false << -10 << false << 0 << 0x8A;
  QTest::newRow("first setting") << 1 << 0x05 << true << 5 << false << 1 << 0x05;
  // A nonzero switch byte selects the first setting, whatever its value, and Write then stores the
  // plain 1 in place of the 5.
  QTest::newRow("switch byte 5") << 5 << 0x00 << true << 0 << false << 1 << 0x00;
  // 0x7F is 127, outside -20..20, so the value byte alone is replaced by its default 0x83. The
  // switch byte keeps its 0 and does not fall back to the default 1.
  QTest::newRow("value out of range") << 0 << 0x7F << false << -3 << true << 0 << 0x83;
}

void EditorWindows::switched_slider_load() {
  QFETCH(int, switch_byte);
  QFETCH(int, value_byte);
  QFETCH(bool, first);
  QFETCH(int, position);
  QFETCH(bool, replaced);
  QFETCH(int, written_switch);
  QFETCH(int, written_value);
  test::SimUnit unit;
  auto e = open_editor_of<D8SL2>({{103, switch_byte}, {104, value_byte}}, kHeaterMode, unit);
  QVERIFY(e);

  // The switch byte is read before the value byte, in the order of the function's addresses.
  QCOMPARE(exchanges(unit), (QStringList{"R 103", "R 104"}));
  QCOMPARE(messages(), replaced ? kOutOfRange : QString());
  QCOMPARE(child<QRadioButton>(e, "Option1")->isChecked(), first);
  QCOMPARE(child<QRadioButton>(e, "Option2")->isChecked(), !first);
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->value(), position);  // shown even while greyed
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString::number(position));
  // Each setting's captions are enabled only while that setting is chosen. The slider, its text
  // field and the note belong to the second setting and grey out with it.
  for (const char* name : {"Label1", "Label2"})
    QCOMPARE(child<QWidget>(e, name)->isEnabled(), first);
  for (const char* name : {"Label3", "Label4", "Label5", "Text1", "HScroll1"})
    QCOMPARE(child<QWidget>(e, name)->isEnabled(), !first);
  QCOMPARE(shows(reminder(e)), replaced);
  QCOMPARE(e->windowTitle(), "Heater Mode");
  QCOMPARE(child<QLabel>(e, "Label4")->text(), "Heater runs at a fixed offset");
  QCOMPARE(child<QLabel>(e, "Label5")->text(), "Degrees above the set point");

  unit.clear_trace();
  click(child<QPushButton>(e, "Write_Button"));
  // Both bytes are sent each time, the switch first, even if one or neither of them changed.
  QCOMPARE(exchanges(unit), (QStringList{QString::asprintf("W 103 0x%02X", written_switch),
                                         QString::asprintf("W 104 0x%02X", written_value)}));
  QVERIFY(!shows(reminder(e)));
}

void EditorWindows::switched_slider_changes_data() {
  QTest::addColumn<QStringList>("actions");
  QTest::addColumn<bool>("first");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("written_switch");
  QTest::addColumn<int>("written_value");

  // From the second setting at -10 (0x8A); defaults 1 and 0x83 (-3).
  QTest::newRow("first setting") << QStringList{"Option1"} << true << -10 << 1 << 0x8A;
  // Greying the slider does not lose its position: after the detour -10 is still there and is
  // written as 0x8A.
  QTest::newRow("there and back") << QStringList{"Option1", "Option2"} << false << -10 << 0 << 0x8A;
  QTest::newRow("slider") << QStringList{"slider -12"} << false << -12 << 0 << 0x8C;
  QTest::newRow("slider then first setting")
      << QStringList{"slider 7", "Option1"} << true << 7 << 1 << 0x07;
  // Default restores both bytes at once, so it also moves the choice to the first setting.
  QTest::newRow("default") << QStringList{"Default_Button"} << true << -3 << 1 << 0x83;
}

void EditorWindows::switched_slider_changes() {
  QFETCH(QStringList, actions);
  QFETCH(bool, first);
  QFETCH(int, position);
  QFETCH(int, written_switch);
  QFETCH(int, written_value);
  test::SimUnit unit;
  auto e = open_editor_of<D8SL2>({{103, 0}, {104, 0x8A}}, kHeaterMode, unit);
  QVERIFY(e);
  unit.clear_trace();

  for (const QString& action : actions) {
    // An action is either "slider" with a position or the name of a control to click. The slider
    // row with an option after it moves the slider first, while the second setting still leaves it
    // enabled.
    if (action.startsWith("slider"))
      child<QScrollBar>(e, "HScroll1")->setValue(action.section(' ', 1).toInt());
    else {
      QWidget* w = e->findChild<QWidget*>(action);
      QVERIFY2(w, qPrintable(action));
      click(w);
    }
  }
  QCOMPARE(child<QRadioButton>(e, "Option1")->isChecked(), first);
  QCOMPARE(child<QLabel>(e, "Label1")->isEnabled(), first);
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->isEnabled(), !first);
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString::number(position));
  QVERIFY(shows(reminder(e)));
  // Until Write is clicked the changes live in the window alone.
  QVERIFY(exchanges(unit).isEmpty());
  QVERIFY(messages().isEmpty());

  click(child<QPushButton>(e, "Write_Button"));
  QCOMPARE(exchanges(unit), (QStringList{QString::asprintf("W 103 0x%02X", written_switch),
                                         QString::asprintf("W 104 0x%02X", written_value)}));
  QVERIFY(!shows(reminder(e)));
}

// ---------------------------------------------------------------------------

void EditorWindows::picture_choice_load_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<bool>("first");
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<int>("written");

  // The fixture pictures all differ in size, so the size alone tells which file was loaded.
  QTest::newRow("second setting") << 0 << false << QSize(45, 25) << 0;  // shut.png
  QTest::newRow("first setting") << 1 << true << QSize(41, 21) << 1;    // open.bmp
  // As with the switched slider, a nonzero byte counts as the first setting and is written back as
  // 1.
  QTest::newRow("any other byte") << 7 << true << QSize(41, 21) << 1;
}

void EditorWindows::picture_choice_load() {
  QFETCH(int, stored);
  QFETCH(bool, first);
  QFETCH(QSize, picture);
  QFETCH(int, written);
  AppDir app;
  test::SimUnit unit;
  auto e = open_editor_of<D8P1>({{105, stored}}, kValve, unit);
  QVERIFY(e);

  QCOMPARE(exchanges(unit), QStringList{"R 105"});
  QCOMPARE(child<QRadioButton>(e, "Option1")->isChecked(), first);
  QCOMPARE(child<QRadioButton>(e, "Option2")->isChecked(), !first);
  QCOMPARE(child<QLabel>(e, "Label1")->isEnabled(), first);
  QCOMPARE(child<QLabel>(e, "Label2")->isEnabled(), first);
  QCOMPARE(child<QLabel>(e, "Label3")->isEnabled(), !first);
  QCOMPARE(child<QLabel>(e, "Label4")->isEnabled(), !first);
  QVERIFY(child<QLabel>(e, "Label5")->isEnabled());
  QCOMPARE(picture_size(*e), picture);
  // The label takes the size of its picture, without scaling or a margin.
  QCOMPARE(child<QLabel>(e, "Picture1")->size(), picture);
  QVERIFY(!shows(reminder(e)));
  QCOMPARE(e->windowTitle(), "Valve Type");
  QCOMPARE(child<QLabel>(e, "Label5")->text(), "See the label on the valve body");
  // The note stands below the picture, the reminder below everything else.
  QVERIFY(child<QLabel>(e, "Label5")->geometry().top() >
          child<QLabel>(e, "Picture1")->geometry().bottom());
  QVERIFY(reminder(e)->geometry().top() >
          child<QPushButton>(e, "Write_Button")->geometry().bottom());

  click(child<QPushButton>(e, "Write_Button"));
  // The trace was not cleared after the load, so the list covers the editor's whole life so far: a
  // single read, then a single write.
  QCOMPARE(exchanges(unit), (QStringList{"R 105", QString::asprintf("W 105 0x%02X", written)}));
}

void EditorWindows::picture_choice_option_switches_picture() {
  AppDir app;
  test::SimUnit unit;
  auto e = open_editor_of<D8P1>({{105, 1}}, kValve, unit);
  QVERIFY(e);
  unit.clear_trace();

  click(child<QRadioButton>(e, "Option2"));
  QVERIFY(child<QRadioButton>(e, "Option2")->isChecked());
  // The new picture is shown at the click, before anything is written.
  QCOMPARE(picture_size(*e), QSize(45, 25));
  QVERIFY(!child<QLabel>(e, "Label1")->isEnabled());
  QVERIFY(child<QLabel>(e, "Label3")->isEnabled());
  QVERIFY(shows(reminder(e)));
  QVERIFY(exchanges(unit).isEmpty());

  click(child<QPushButton>(e, "Write_Button"));
  QCOMPARE(exchanges(unit), QStringList{"W 105 0x00"});
  QVERIFY(!shows(reminder(e)));
}

void EditorWindows::picture_choice_reads_picture_each_time() {
  AppDir app;
  test::SimUnit unit;
  auto e = open_editor_of<D8P1>({{105, 1}}, kValve, unit);
  QVERIFY(e);
  QCOMPARE(picture_size(*e), QSize(41, 21));

  // Replaces the first setting's file while the editor is open and already showing it. Choosing
  // the other option and coming back must give the new 60 by 10 image; a picture kept from the
  // first load would still measure 41 by 21.
  QImage(60, 10, QImage::Format_RGB32)
      .save(QString::fromStdString((app.dir / "pictures" / "open.bmp").string()), "BMP");
  click(child<QRadioButton>(e, "Option2"));
  click(child<QRadioButton>(e, "Option1"));
  QCOMPARE(picture_size(*e), QSize(60, 10));
}

void EditorWindows::picture_formats_data() {
  QTest::addColumn<int>("function");
  QTest::addColumn<QSize>("size");
  // pictures.def: one function per file, each the first setting's picture.
  QTest::newRow("BMP") << 0 << QSize(41, 21);
  QTest::newRow("ICO") << 1 << QSize(32, 32);
  QTest::newRow("GIF") << 2 << QSize(43, 23);
  QTest::newRow("JPEG") << 3 << QSize(44, 24);
  QTest::newRow("PNG") << 4 << QSize(45, 25);
}

// Qt normally reads GIF, ICO and JPEG through image format plugins, so a row can also fail because
// its plugin is not available where the tests run.
void EditorWindows::picture_formats() {
  QFETCH(int, function);
  QFETCH(QSize, size);
  AppDir app;
  test::SimUnit unit;
  auto e = open_editor_of<D8P1>({{110, 1}}, function, unit, "pictures.def");
  QVERIFY(e);
  QCOMPARE(picture_size(*e), size);
}

void EditorWindows::picture_missing_or_outside() {
  AppDir app;
  test::SimUnit unit;
  auto e = open_editor_of<D8P1>({{108, 1}}, kValveWithoutPictures, unit);
  QVERIFY(e);
  QVERIFY(picture_size(*e).isEmpty());
  // A picture that cannot be found is reported in the picture's own place, with the name as the
  // definitions file gives it, and not as a message.
  QCOMPARE(child<QLabel>(e, "Picture1")->text(), "Picture not found: missing.bmp");
  QVERIFY(messages().isEmpty());

  // The second picture names a real image, but outside the program folder.
  click(child<QRadioButton>(e, "Option2"));
  // AppDir did put a loadable image at that path, so the empty picture comes from the refusal to
  // climb.
  QVERIFY(picture_size(*e).isEmpty());
  QCOMPARE(child<QLabel>(e, "Picture1")->text(), "Picture not found: ..\\editors.def");
  QVERIFY(child<QLabel>(e, "Label3")->isEnabled());

  unit.clear_trace();
  click(child<QPushButton>(e, "Write_Button"));
  // The missing pictures do not block the constant itself, which can still be changed and written.
  QCOMPARE(exchanges(unit), QStringList{"W 108 0x00"});
}

// ---------------------------------------------------------------------------

void EditorWindows::default_then_close_writes_nothing_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<int>("function");
  // With stored bytes equal to the default, a write made by mistake would leave the EEPROM
  // unchanged and escape the comparison of its contents.
  QTest::addColumn<Bytes>("stored");  // each differs from its default

  QTest::newRow("bit switches") << "D8LR" << +kSwitches << Bytes{{100, 0xA5}};
  QTest::newRow("signed slider") << "D8SL1" << +kFanTrim << Bytes{{101, 0x05}};
  QTest::newRow("switched slider") << "D8SL2" << +kHeaterMode << Bytes{{103, 0}, {104, 0x8A}};
  QTest::newRow("picture choice") << "D8P1" << +kValve << Bytes{{105, 1}};
}

void EditorWindows::default_then_close_writes_nothing() {
  QFETCH(QString, type);
  QFETCH(int, function);
  QFETCH(Bytes, stored);
  AppDir app;
  test::SimUnit unit;
  QVERIFY(prepare(unit, "editors.def", stored));
  // Taken after the setup's own writes and before the editor opens, so a difference later can come
  // only from the editor.
  const std::vector<uint8_t> before = unit.eeprom();
  auto e = open_loaded(type, function);
  QVERIFY(e);

  // In spite of the variable's name, this is the Default button.
  QPushButton* reminder_owner = e->findChild<QPushButton*>("Default_Button");
  QVERIFY(reminder_owner);
  click(reminder_owner);
  QLabel* reminder = nullptr;
  // Found by its text, which is the same in all four editors, while its object name is not. The
  // local variable hides the reminder() helper here.
  for (QLabel* l : e->findChildren<QLabel*>())
    if (l->text() == kReminder) reminder = l;
  QVERIFY(reminder);
  QVERIFY(shows(reminder));
  e->close();
  // The editor is destroyed before the checks, so that a write made on closing or in a destructor
  // would be caught too.
  e.reset();

  // The load's reads are still in the trace and are allowed; a single write fails the test.
  for (const QString& exchange : exchanges(unit))
    QVERIFY2(exchange.startsWith("R"), qPrintable(exchange));
  QCOMPARE(unit.eeprom(), before);
  QVERIFY(messages().isEmpty());
}

void EditorWindows::unreadable_block_data() {
  QTest::addColumn<QString>("type");
  // The numbers follow the order of the blocks in the fixture file, and the name column must match
  // the function each number points to, because the message quotes it.
  QTest::addColumn<int>("function");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("fault");  // what the message must say is wrong

  // broken.def
  QTest::newRow("address no number") << "D8LR" << 0 << "Bad address"
                                     << "\"12A\"";
  QTest::newRow("default above 255") << "D8SL1" << 1 << "Bad default"
                                     << "\"300\"";
  QTest::newRow("minimum no number") << "D8SL1" << 2 << "Bad minimum"
                                     << "the minimum \"abc\" is no number in -32768..32767";
  QTest::newRow("maximum beyond 16 bits") << "D8SL2" << 3 << "Bad maximum"
                                          << "the maximum \"40000\" is no number in -32768..32767";
  QTest::newRow("minimum above maximum") << "D8SL1" << 4 << "Crossed limits"
                                         << "the minimum 50 lies above the maximum -50";
  QTest::newRow("address below the EEPROM") << "D8SL1" << 5 << "Below EEPROM"
                                            << "the address -1 lies outside the EEPROM (0..2047)";
  QTest::newRow("address past the EEPROM") << "D8SL2" << 6 << "Past EEPROM"
                                           << "the address 2048 lies outside the EEPROM (0..2047)";
  QTest::newRow("no DEFAULT before the end") << "D8P1" << 7 << "No default"
                                             << "DEFAULT";
}

void EditorWindows::unreadable_block() {
  QFETCH(QString, type);
  QFETCH(int, function);
  QFETCH(QString, name);
  QFETCH(QString, fault);
  AppDir app;
  test::SimUnit unit;
  QVERIFY(prepare(unit, "broken.def", {}));

  // Null by itself does not say why, as a window that never appeared gives null too. The message
  // checked below shows that the block was refused.
  QVERIFY(!open_loaded(type, function));
  const QString message = messages();
  QVERIFY2(message.startsWith("Error - Constant \"" + name + "\" cannot be edited: "),
           qPrintable(message));
  QVERIFY2(message.contains(fault), qPrintable(message));
  // One line break means one message of one line: the first fault ends the attempt, and no second
  // report follows it.
  QCOMPARE(message.count('\n'), 1);
  // The block is judged before the unit is asked for anything, so even a function with one good
  // address, like the one that also names 2048, causes no read.
  QVERIFY(exchanges(unit).isEmpty());
}

void EditorWindows::open_editor_by_type_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<int>("function");
  QTest::addColumn<QStringList>("reads");
  QTest::newRow("bit switches") << "D8LR" << +kSwitches << QStringList{"R 100"};
  QTest::newRow("signed slider") << "D8SL1" << +kFanTrim << QStringList{"R 101"};
  QTest::newRow("switched slider") << "D8SL2" << +kHeaterMode << QStringList{"R 103", "R 104"};
  QTest::newRow("picture choice") << "D8P1" << +kValve << QStringList{"R 105"};
}

// Each type opens its own editor, modally, over the window it is given.
void EditorWindows::open_editor_by_type() {
  QFETCH(QString, type);
  QFETCH(int, function);
  QFETCH(QStringList, reads);
  AppDir app;
  test::SimUnit unit;
  QVERIFY(prepare(unit, "editors.def", {{103, 1}}));
  QWidget owner;
  owner.show();
  QString opened;
  bool modal = false;
  QWidget* parent = nullptr;
  // Has to exist before the editor opens: the window is modal, so the callback is where it can be
  // looked at and closed again. It notes the name, modality and parent first, since they cannot be
  // asked for once the window is gone.
  test::ModalWatcher closer([&](QWidget* w) {
    opened = w->objectName();
    modal = w->isModal();
    parent = w->parentWidget();
    w->close();
  });
  const EditorKindInfo* kind = find_editor_kind(type.toStdString());
  QVERIFY(kind);
  open_editor(*kind, context(), function, &owner);
  // Compares object name with type; the two are the same string for each editor, which reminder()
  // relies on as well.
  QCOMPARE(opened, type);
  QVERIFY(modal);
  QCOMPARE(parent, &owner);
  // The right addresses were read, so the function index was passed on and not just the right
  // window opened.
  QCOMPARE(exchanges(unit), reads);
}

void EditorWindows::open_editor_refuses_other_types() {
  AppDir app;
  test::SimUnit unit;
  QVERIFY(prepare(unit, "editors.def", {{101, 0x85}}));
  QStringList opened;
  test::ModalWatcher closer([&opened](QWidget* w) {  // ends with the test
    opened << w->objectName();
    w->close();
  });

  // Types are compared exactly; anything else names no editor.
  for (const char* type : {"d8sl1", "D8SL1 ", "D8SL", "", "D8LR1"})
    QVERIFY2(!find_editor_kind(type), type);
  QVERIFY(exchanges(unit).isEmpty());

  // A block that cannot be read: the message, and no window.
  QVERIFY(prepare(unit, "broken.def", {}));
  // Index 1 is the block whose default, 300, does not fit in a byte.
  open_editor(editor_kind(EditorKind::signed_slider), context(), 1, nullptr);
  // Gives the event loop a moment, so that a window opened with a delay would still be seen and
  // noted by the watcher.
  QTest::qWait(10);
  QVERIFY(opened.isEmpty());
  QVERIFY(messages().startsWith("Error - Constant \"Bad default\""));
  QVERIFY(exchanges(unit).isEmpty());
}

// Write hands each byte, in the order it writes them, to the writer its
// context carries (the window program's is the safety net); nothing else
// writes to the unit.
void EditorWindows::write_goes_through_the_context_writer() {
  test::SimUnit unit;
  QVERIFY(prepare(unit, "editors.def", {{103, 0}, {104, 0x8A}}));
  QStringList handed;
  UnitContext recording = context();
  // The recorder keeps the call and does not pass it on to the connection, which is why the unit's
  // trace can be expected to stay empty. It returns no byte, and the editor takes that as a
  // finished write: the reminder is gone afterwards.
  recording.write_byte = [&handed](int16_t address, uint8_t value,
                                   Connection&) -> std::optional<uint8_t> {
    handed << QString::asprintf("%d 0x%02X", address, value);
    return std::nullopt;
  };
  auto e = shown(std::make_unique<D8SL2>(recording, kHeaterMode));
  QVERIFY(e);
  // Here the window is shown before it is loaded, the reverse of the other tests. The reads this
  // causes are cleared from the trace right after.
  QVERIFY(e->load());
  unit.clear_trace();

  click(child<QRadioButton>(e, "Option1"));
  click(child<QPushButton>(e, "Write_Button"));
  // The switch byte changed to 1; the value byte was not touched and is handed over all the same.
  QCOMPARE(handed, (QStringList{"103 0x01", "104 0x8A"}));
  QVERIFY(exchanges(unit).isEmpty());
  QVERIFY(!shows(reminder(e)));
}

// ---------------------------------------------------------------------------

void EditorWindows::sample_captions_fit_data() {
  QTest::addColumn<int>("index");
  const auto constants = sample_constants();
  // Samples that fail to load are skipped when the list is made, so without this check missing
  // files would leave the test with no rows and nothing to complain about.
  QVERIFY(constants.size() >= 8);
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const SampleConstant& c = constants[i];
    QTest::newRow(qPrintable(c.application + ": " + c.name)) << int(i);
  }
}

// Every caption of every sample constant's editor can be read whole.
// VANTREL_SCREENSHOTS names a folder that receives a picture of each window.
void EditorWindows::sample_captions_fit() {
  QFETCH(int, index);
  // The row carries just an index; the list is made again and must come out in the same order as
  // when the rows were created.
  const SampleConstant c = sample_constants()[std::size_t(index)];
  test::SimUnit unit;
  auto e = open_sample(unit, c);
  QVERIFY(e);
  // Drains the store so that an out-of-range message does not carry over to a later test.
  messages();  // an erased EEPROM may be out of a slider's range
  if (const char* dir = std::getenv("VANTREL_SCREENSHOTS")) {
    const QString name = c.application + "-" + QString::number(c.function) + "-" + c.type;
    e->grab().save(QString(dir) + "/" + name + ".png");
  }
  const QStringList cut = cut_captions(e.get());
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
  // Nor is any shown shortened, its whole text left to a tool tip.
  for (const QWidget* w : e->findChildren<QWidget*>())
    QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName() + ": " + w->toolTip()));
  // Nothing lies outside the window, nor over another control.
  for (const QWidget* w : e->findChildren<QWidget*>()) {
    // Controls hidden at the moment, such as the reminder before an edit, are not held to the
    // window's bounds.
    if (!w->isVisibleTo(e.get())) continue;
    // Mapped to the window's coordinates, as the controls may lie inside frames with an origin of
    // their own.
    const QRect in_window(w->mapTo(e.get(), QPoint(0, 0)), w->size());
    QVERIFY2(e->rect().contains(in_window), qPrintable(w->objectName()));
  }
}

void EditorWindows::captions_are_plain_text_data() {
  QTest::addColumn<QString>("type");
  // Must match the number of caption lines each type has before its limits or picture names; with
  // a wrong count the limits would be read from caption text.
  QTest::addColumn<int>("captions");  // DATA lines that are captions
  QTest::addColumn<QString>("rest");  // the DATA lines after them
  QTest::newRow("bit switches") << "D8LR" << 12 << "";
  QTest::newRow("signed slider") << "D8SL1" << 3 << "-10\r\n10\r\n";
  QTest::newRow("switched slider") << "D8SL2" << 7 << "-10\r\n10\r\n";
  // Even the picture names carry markup. No such files exist, so the text that reports a missing
  // picture is put to the same test as the captions.
  QTest::newRow("picture choice") << "D8P1" << 7 << "<b>a</b>.png\r\n<b>b</b>.png\r\n";
}

// Captions from a definitions file are text, never markup: no heading, and
// no picture loaded from a path the file names.
void EditorWindows::captions_are_plain_text() {
  QFETCH(QString, type);
  QFETCH(int, captions);
  QFETCH(QString, rest);
  test::TempDir dir;
  const QString image = QString::fromStdString((dir / "big.png").string());
  // Tall enough to give itself away: a label that rendered the img tag would ask for about 300
  // pixels of height, well over the 100 allowed below.
  QImage(300, 300, QImage::Format_RGB32).save(image, "PNG");
  const QStringList markup = {"<h1>HACKED</h1>", "<img src=\"" + image + "\">", "<i>i</i>"};
  QString text = "FUNCTION\r\nMarkup\r\n\r\n" + type + "\r\nADDRESS\r\n100\r\n";
  // The switched slider occupies two bytes, so its block needs a second address and a second
  // default.
  text += type == "D8SL2" ? "101\r\nDEFAULT\r\n0\r\n0\r\nDATA\r\n" : "DEFAULT\r\n0\r\nDATA\r\n";
  for (int i = 0; i < captions; ++i) text += markup[i % markup.size()] + "\r\n";
  test::write_file(dir / "markup.def", (text + rest + "END\r\n").toStdString());

  test::SimUnit unit;
  unit.open();
  definitions() = Definitions();
  QVERIFY(definitions().load((dir / "markup.def").string()));
  program().app_dir = dir.path().string() + "/";
  auto e = open_loaded(type, 0);
  QVERIFY(e);
  int shown = 0;
  for (const QLabel* l : e->findChildren<QLabel*>()) {
    if (!l->text().contains('<')) continue;
    ++shown;
    QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));
    QVERIFY2(l->sizeHint().height() < 100, qPrintable(l->objectName()));
  }
  // Keeps the loop above from passing with nothing to check. Some captions go to the window title
  // or to frame titles and not to labels, hence the allowance: at least one label for the signed
  // slider's three captions, five for the other types.
  QVERIFY(shown >= std::min(captions - 2, 5));
  // The first DATA line is the window title and appears there unchanged, tags included.
  QCOMPARE(e->windowTitle(), markup[0]);
}

void EditorWindows::hostile_captions_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QStringList>("data");  // the DATA lines
  // The phrase has 27 characters; eight of them make 216, cut to 200. It has spaces, so it can be
  // wrapped.
  const QString sentence = QString("Lorem ipsum dolor sit amet ").repeated(8).left(200);
  // Eighty characters without a space, which no wrapping can break. Between them the two strings
  // strain the height and the width of a box.
  const QString word = QString("W").repeated(40) + QString("x").repeated(40);
  QTest::newRow("bit switches") << "D8LR"
                                << QStringList{
                                       sentence, sentence, word,       sentence, sentence,
                                       word,     "",       "<b>x</b>", "&amp;",  word + " " + word,
                                       "b6",     "b7"};
  QTest::newRow("signed slider") << "D8SL1"
                                 << QStringList{sentence, word, sentence + " " + word, "-10", "10"};
  QTest::newRow("switched slider")
      << "D8SL2"
      << QStringList{sentence, sentence, word, sentence, word, "", sentence, "-10", "10"};
  QTest::newRow("picture choice, huge picture")
      << "D8P1"
      << QStringList{sentence,  sentence,     word, sentence, "", word, sentence + " " + sentence,
                     "big.png", word + ".png"};
}

// The checks of hostile_captions on the window as it stands.
static void check_hostile_captions(QDialog* e, const QString& type, const QStringList& data) {
  // The window is measured with its frame against the part of the screen that is free for windows,
  // so a title bar pushed off the screen counts as a failure too.
  const QSize screen = e->screen()->availableGeometry().size();
  QVERIFY2(e->frameGeometry().width() <= screen.width() &&
               e->frameGeometry().height() <= screen.height(),
           qPrintable(QString("%1x%2").arg(e->width()).arg(e->height())));
  for (const QWidget* w : e->findChildren<QWidget*>()) {
    // Hidden controls have no claim to a place in the window and are passed over.
    if (!w->isVisibleTo(e)) continue;
    const QRect in_window(w->mapTo(e, QPoint(0, 0)), w->size());
    QVERIFY2(e->rect().contains(in_window), qPrintable(w->objectName()));
  }
  const QStringList cut = cut_captions(e);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
  // Each caption from the window's frame on (the window's title is the
  // window system's) is a box's text or a box's tool tip.
  QStringList whole;
  for (const QLabel* l : e->findChildren<QLabel*>()) {
    whole << l->text() << l->toolTip();
    // 0x2026 is the ellipsis character. A tool tip is allowed only where the visible text ends in
    // it, so a reader can see that something was left out.
    if (!l->toolTip().isEmpty()) QVERIFY2(l->text().endsWith(QChar(0x2026)), qPrintable(l->text()));
  }
  for (const QGroupBox* g : e->findChildren<QGroupBox*>()) {
    whole << g->title() << g->toolTip();
    if (!g->toolTip().isEmpty())
      QVERIFY2(g->title().endsWith(QChar(0x2026)), qPrintable(g->title()));
  }
  // The number of caption lines for each type; what follows them in the data are limits or picture
  // names, which are not looked for as captions.
  const int captions = type == "D8SL1" ? 3 : type == "D8SL2" ? 7 : type == "D8P1" ? 7 : 12;
  for (int i = 1; i < captions; ++i)
    if (!data[i].isEmpty()) QVERIFY2(whole.contains(data[i]), qPrintable(data[i]));
}

// Captions far longer than any box and a picture larger than the screen:
// the window stays on the screen with every control inside it, and every
// caption can be read whole, in its box or, where no font size fits, in
// the box's tool tip while the box shows its start marked as shortened.
void EditorWindows::hostile_captions() {
  QFETCH(QString, type);
  QFETCH(QStringList, data);
  test::TempDir dir;
  // Far larger than usual screens in both directions, so the window can stay on the screen only if
  // the picture is kept from dictating its size.
  QImage big(3000, 2000, QImage::Format_RGB32);
  big.fill(Qt::red);
  big.save(QString::fromStdString((dir / "big.png").string()), "PNG");
  QString text = "FUNCTION\r\nHostile\r\n\r\n" + type + "\r\nADDRESS\r\n100\r\n";
  text += type == "D8SL2" ? "101\r\nDEFAULT\r\n0\r\n0\r\nDATA\r\n" : "DEFAULT\r\n0\r\nDATA\r\n";
  test::write_file(dir / "hostile.def", (text + data.join("\r\n") + "\r\nEND\r\n").toStdString());

  test::SimUnit unit;
  unit.open();
  definitions() = Definitions();
  QVERIFY(definitions().load((dir / "hostile.def").string()));
  program().app_dir = dir.path().string() + "/";
  auto e = open_loaded(type, 0);
  QVERIFY(e);
  check_hostile_captions(e.get(), type, data);
  // A failed QVERIFY returns from the function it stands in, here the helper, so the test has to
  // ask whether to go on.
  if (QTest::currentTestFailed()) return;
  // The picture choice shows its other picture, or says it is missing.
  if (type == "D8P1") {
    auto* first = child<QRadioButton>(e, "Option1");
    // Clicks whichever option is not chosen, so both cases get checked whatever setting was
    // loaded: the huge picture, and the report on a missing file with an eighty-character name.
    click(first->isChecked() ? child<QRadioButton>(e, "Option2") : first);
    check_hostile_captions(e.get(), type, data);
  }
}

// ---------------------------------------------------------------------------
// Each editor used from the keyboard alone, in an active window.

template <typename Editor>
std::unique_ptr<Editor> active_editor(const Bytes& bytes, int function, test::SimUnit& unit) {
  auto e = open_editor_of<Editor>(bytes, function, unit);
  if (!e) return nullptr;
  // Keyboard focus exists only in the active window, and activation is up to the window system, so
  // the next line waits for it. Null means that it never came, which is a matter of the desktop
  // the tests run on rather than of the editor.
  e->activateWindow();
  if (!QTest::qWaitForWindowActive(e.get())) return nullptr;
  // The load's reads are dropped, so the keyboard tests can compare the trace with the writes
  // alone.
  unit.clear_trace();
  return e;
}

void EditorWindows::bit_switches_by_keyboard() {
  test::SimUnit unit;
  auto e = active_editor<D8LR>({{100, 0xA5}}, kSwitches, unit);
  QVERIFY(e);
  // Every box is reached by Tab; Space works it as a click does.
  QVERIFY(tab_to(child<ClickBox>(e, "option1L")));
  key(Qt::Key_Space);
  // Row 1 adds bit 1: 0xA5 + 0x02 = 0xA7. Clearing bit 7 further down leaves 0x27.
  QCOMPARE(shown_bits(*e), 0xA7);
  QVERIFY(shows(reminder(e)));
  QVERIFY(tab_to(child<ClickBox>(e, "option7R")));
  key(Qt::Key_Space);
  QCOMPARE(shown_bits(*e), 0x27);
  // The focus stands on row 7 when the loop begins, so reaching row 0 also shows that the chain
  // runs round past its end.
  for (int k = 0; k < 8; ++k) {
    for (const char* column : {"L", "R"}) {
      const QString name = "option" + QString::number(k) + column;
      QVERIFY2(tab_to(child<ClickBox>(e, name)), qPrintable(name));
    }
  }
  QVERIFY(tab_to(child<QPushButton>(e, "Write_Button")));
  key(Qt::Key_Space);
  QCOMPARE(exchanges(unit), QStringList{"W 100 0x27"});
  QVERIFY(!shows(reminder(e)));
}

void EditorWindows::signed_slider_by_keyboard() {
  test::SimUnit unit;
  auto e = active_editor<D8SL1>({{101, 0x85}}, kFanTrim, unit);
  QVERIFY(e);
  QVERIFY(tab_to(child<QScrollBar>(e, "HScroll1")));
  // One step from the stored -5 to -4. The two steps left that follow end at -6, which is written
  // as 0x86.
  key(Qt::Key_Right);
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString("-4"));
  key(Qt::Key_Left);
  key(Qt::Key_Left);
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString("-6"));
  QVERIFY(shows(reminder(e)));
  QVERIFY(tab_to(child<QPushButton>(e, "Write_Button")));
  key(Qt::Key_Space);
  QCOMPARE(exchanges(unit), QStringList{"W 101 0x86"});

  // After a click on the slider the keys move it too.
  QVERIFY(tab_to(child<QPushButton>(e, "Default_Button")));
  // The focus was first moved away to the Default button, without pressing it. The arrow key below
  // can reach the slider only if this click gives it the focus.
  click(child<QScrollBar>(e, "HScroll1"));
  // Noted after the click, since clicking the bar may itself move the slider. The key is then
  // measured from there.
  const int clicked = child<QScrollBar>(e, "HScroll1")->value();
  key(Qt::Key_Right);
  QCOMPARE(child<QScrollBar>(e, "HScroll1")->value(), clicked + 1);
}

void EditorWindows::switched_slider_by_keyboard() {
  test::SimUnit unit;
  auto e = active_editor<D8SL2>({{103, 0}, {104, 0x8A}}, kHeaterMode, unit);
  QVERIFY(e);
  QVERIFY(tab_to(child<QScrollBar>(e, "HScroll1")));
  // Starts from the second setting on purpose: with the first chosen the slider is disabled and
  // Tab would pass it by.
  key(Qt::Key_Right);
  QCOMPARE(child<QLineEdit>(e, "Text1")->text(), QString("-9"));
  // The options are one group with one Tab stop (the option last focused,
  // here the first); Space chooses it, the arrows move the choice.
  QVERIFY(tab_to(child<QRadioButton>(e, "Option1")));
  key(Qt::Key_Space);
  QVERIFY(child<QRadioButton>(e, "Option1")->isChecked());
  key(Qt::Key_Down);
  QVERIFY(child<QRadioButton>(e, "Option2")->isChecked());
  QVERIFY(child<QScrollBar>(e, "HScroll1")->isEnabled());
  key(Qt::Key_Up);
  QVERIFY(child<QRadioButton>(e, "Option1")->isChecked());
  // Once the first setting is chosen again the slider greys, but its position remains.
  QVERIFY(!child<QScrollBar>(e, "HScroll1")->isEnabled());
  QVERIFY(tab_to(child<QPushButton>(e, "Write_Button")));
  key(Qt::Key_Space);
  // The switch byte is the first setting's 1; the value is the -9 set before the options were
  // used, 0x89.
  QCOMPARE(exchanges(unit), (QStringList{"W 103 0x01", "W 104 0x89"}));
}

void EditorWindows::picture_choice_by_keyboard() {
  AppDir app;
  test::SimUnit unit;
  auto e = active_editor<D8P1>({{105, 1}}, kValve, unit);
  QVERIFY(e);
  QVERIFY(tab_to(child<QRadioButton>(e, "Option1")));
  key(Qt::Key_Down);
  // Moving the focus within the group also makes the choice, so no Space is needed, and captions
  // and reminder follow as they do after a click.
  QVERIFY(child<QRadioButton>(e, "Option2")->isChecked());
  QVERIFY(child<QLabel>(e, "Label3")->isEnabled());
  QVERIFY(shows(reminder(e)));
  key(Qt::Key_Up);
  QVERIFY(child<QRadioButton>(e, "Option1")->isChecked());
  QVERIFY(tab_to(child<QPushButton>(e, "Default_Button")));  // the default is the second setting
  key(Qt::Key_Space);
  QVERIFY(child<QRadioButton>(e, "Option2")->isChecked());
  QVERIFY(tab_to(child<QPushButton>(e, "Write_Button")));
  key(Qt::Key_Space);
  // Default left the second setting chosen, so a single 0 is written; the choices made on the way
  // left no trace on the unit.
  QCOMPARE(exchanges(unit), QStringList{"W 105 0x00"});
}

// Provides main() with the QApplication the windows need. The include below it brings in the code
// moc generates for a Q_OBJECT class defined in a source file, so it has to come after the class.
QTEST_MAIN(EditorWindows)
#include "test_editor_windows.moc"
