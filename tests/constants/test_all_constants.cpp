// The table of all constants against the simulated unit, met as a person
// meets it (activated, by keyboard and mouse), and `vantrelctl set` compared
// with what the classic editors write.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#ifndef _WIN32
#include "../cli/ctl_runner.h"
#endif
#include "core/comm/commands.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_value.h"
#include "core/program/program.h"
#include "gui/constants/all_constants_window.h"
#include "gui/constants/constants_model.h"
#include "gui/constants/value_editors.h"
#include "gui/editors/d8lr.h"
#include "gui/editors/d8p1.h"
#include "gui/editors/d8sl1.h"
#include "gui/editors/d8sl2.h"
#include "gui/editors/editor_parts.h"
#include "gui/main/mdi_form_main.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "support/window_support.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

const fs::path kSamples = VANTREL_SAMPLES_DIR;

// The unit's exchanges since the trace was last cleared: "W 257 0x83",
// "R 257".
QStringList exchanges(const std::vector<std::vector<uint8_t>>& requests) {
  QStringList out;
  for (const std::string& e : test::exchanges(requests)) out << QString::fromStdString(e);
  return out;
}
QStringList exchanges(const test::SimUnit& unit) {
  return exchanges(unit.requests());
}

QStringList writes_only(const QStringList& exchanges) {
  return exchanges.filter(QRegularExpression("^W "));
}

// The program-wide state, as the main window hands it to its windows.
UnitContext context() {
  return {connection(), definitions(), program()};
}

// The definitions of sample application `app`, its folder the program's.
void use_sample(const std::string& app) {
  definitions() = Definitions();
  QVERIFY(definitions().load((kSamples / app / (app + ".def")).string()));
  program().app_dir = (kSamples / app).string() + "/";
}

// A value of each constant that is not its default, within its limits.
ConstantValue other_value(const ConstantDefinition& def) {
  ConstantValue v = default_value(def);
  v.bits = static_cast<uint8_t>(~v.bits ^ 0x10);
  v.first_setting = !v.first_setting;
  v.number = v.number == def.limits.maximum ? def.limits.minimum : def.limits.maximum - 1;
  return v;
}

// Writes every constant's default into the unit.
void store_defaults(Connection& conn) {
  Definitions& defs = definitions();
  for (int i = 0; i < defs.function_count; ++i) {
    ConstantDefinition def;
    std::string error;
    if (!read_constant_definition(defs, i, def, error)) continue;
    for (std::size_t k = 0; k < def.defaults.size(); ++k)
      write_eeprom_byte(def.addresses[k], def.defaults[k], conn);
  }
}

// Writes other_value() of every constant of the definitions into the unit.
void store_other_values(Connection& conn) {
  Definitions& defs = definitions();
  for (int i = 0; i < defs.function_count; ++i) {
    ConstantDefinition def;
    std::string error;
    if (!read_constant_definition(defs, i, def, error)) continue;
    const auto bytes = encode_value(def, other_value(def), def.defaults);
    for (std::size_t k = 0; k < bytes.size(); ++k)
      write_eeprom_byte(def.addresses[k], bytes[k], conn);
  }
}

// A classic editor's control, found by its name.
template <typename W>
W* control(const QWidget* editor, const QString& name) {
  return test::part<W>(editor, qPrintable(name));
}

// The value a classic editor window shows.
ConstantValue shown_by(QWidget* editor) {
  ConstantValue v;
  const QString type = editor->objectName();
  if (type == "D8LR") {
    for (int k = 0; k < 8; ++k)
      if (control<ClickBox>(editor, QString("option%1L").arg(k))->colour() == Qt::black)
        v.bits |= static_cast<uint8_t>(1 << k);
  }
  if (type == "D8SL2" || type == "D8P1")
    v.first_setting = control<QRadioButton>(editor, "Option1")->isChecked();
  if (type == "D8SL1" || type == "D8SL2")
    v.number = control<QScrollBar>(editor, "HScroll1")->value();
  return v;
}

// Runs `action`, which opens a modal window; hands it to `inside` once it is
// up, then closes it. False when no window came.
bool in_modal(const std::function<void()>& action, const std::function<void(QWidget*)>& inside) {
  bool seen = false;
  test::ModalWatcher watcher([&](QWidget* w) {
    if (!seen) {
      seen = true;
      inside(w);
    }
    w->close();
  });
  action();
  return seen;
}

struct Window {
  std::unique_ptr<AllConstantsWindow> w;
  template <class T>
  T* part(const char* name) const {
    return test::part<T>(w.get(), name);
  }
  QTableView* table() const { return part<QTableView>("table"); }
  QLineEdit* filter_box() const { return part<QLineEdit>("filter_box"); }
  QPushButton* write_button() const { return part<QPushButton>("write_button"); }
  QPushButton* revert_button() const { return part<QPushButton>("revert_button"); }
  QPushButton* reset_button() const { return part<QPushButton>("reset_button"); }
  QCheckBox* changed_box() const { return part<QCheckBox>("changed_box"); }
  QLabel* status_label() const { return part<QLabel>("status_label"); }
  QSortFilterProxyModel* proxy() const {
    return qobject_cast<QSortFilterProxyModel*>(table()->model());
  }
  QModelIndex at(int row, int column) const { return proxy()->index(row, column); }
  QString text(int row, int column) const { return at(row, column).data().toString(); }
  // The row (in the view) of the constant `name`; -1 when it is not shown.
  int row_of(const QString& name) const {
    for (int r = 0; r < proxy()->rowCount(); ++r)
      if (text(r, ConstantsModel::kName) == name) return r;
    return -1;
  }
  QPoint centre(int row, int column) const { return table()->visualRect(at(row, column)).center(); }
};

// The window on the program-wide state, loaded, shown and active.
Window open_window(EditorOpener opener = nullptr) {
  Window win;
  win.w = std::make_unique<AllConstantsWindow>(context(), nullptr, opener);
  win.w->load();
  win.w->show();
  win.w->activateWindow();
  if (!QTest::qWaitForWindowActive(win.w.get())) win.w.reset();
  return win;
}

void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
  QTest::keyClick(QApplication::focusWidget(), k, m);
}

}  // namespace

class AllConstantsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    program() = Program();
    test::take_messages();
  }
  void shows_every_sample_constant_as_its_editor_data();
  void shows_every_sample_constant_as_its_editor();
  void set_writes_what_the_editor_writes_data();
  void set_writes_what_the_editor_writes();
  void keyboard_filters_edits_and_writes_only_changes();
  void mouse_sorts_edits_bits_and_writes();
  void reports_a_byte_the_unit_did_not_keep();
  void revert_drops_unwritten_changes();
  void changed_filter_and_reset_to_default_by_keyboard();
  void reset_to_default_by_mouse_is_reverted_like_an_edit();
  void f2_on_any_cell_edits_the_value_data();
  void f2_on_any_cell_edits_the_value();
  void a_number_beyond_the_limits_is_refused_visibly();
  void bit_boxes_say_what_each_state_means();
  void an_editor_opened_over_a_waiting_change_data();
  void an_editor_opened_over_a_waiting_change();
  void progress_bar_when_opening_takes_a_while();
};

void AllConstantsWindowTest::shows_every_sample_constant_as_its_editor_data() {
  QTest::addColumn<QString>("app");
  QTest::newRow("VTR-PUMP") << "VTR-PUMP";
  QTest::newRow("VTR-FAN") << "VTR-FAN";
}

namespace {

// Each sample constant's default and limits as the definitions file gives
// them, worked out by hand: a D8LR default's set bits under its left
// column's name, a signed default byte in sign and magnitude (133 = -5), a
// switch byte of 1 the first setting and 0 the second.
struct SampleRow {
  const char* name;
  const char* default_text;
  const char* limits;
};
const std::map<QString, std::vector<SampleRow>> kSampleRows = {
    {"VTR-PUMP",
     {{"Alarm relay enables",
       "00101111  Trips: Dry running, Over pressure, Under pressure, Motor over temperature, "
       "Pressure sensor fault",
       ""},
      {"Pressure sensor offset", "0", "-50..50"},
      {"Speed trim", "Automatic trim: -5", "-20..20"},
      {"Rotation direction", "Clockwise", ""},
      {"Start delay", "10", "0..60"},
      {"Digital input polarity", "00000000  Normally closed: (none)", ""},
      {"Dry run protection", "Protection on: 15", "0..50"},
      {"Control mode", "Constant pressure", ""}}},
    {"VTR-FAN",
     {{"Fan stages", "00000111  Enabled: Stage 1 (low), Stage 2 (medium), Stage 3 (high)", ""},
      {"Supply air temperature offset", "0", "-10..10"},
      {"Night set-back", "Night set-back off: -3", "-10..0"},
      {"Airflow direction", "Supply", ""},
      {"Minimum fan speed", "25", "10..60"},
      {"Frost protection", "Frost protection on: 5", "-15..15"}}},
};

}  // namespace

// Every row, double-clicked, opens its classic editor, which shows the
// value the row shows; the default, limits and kind are the definitions'.
void AllConstantsWindowTest::shows_every_sample_constant_as_its_editor() {
  QFETCH(QString, app);
  test::SimUnit unit;
  Connection& conn = unit.open();
  use_sample(app.toStdString());
  store_other_values(conn);
  Window win = open_window();
  QVERIFY(win.w);
  const int rows = win.proxy()->rowCount();
  const std::vector<SampleRow>& expected = kSampleRows.at(app);
  QCOMPARE(rows, int(expected.size()));
  for (int r = 0; r < rows; ++r) {
    ConstantDefinition def;
    std::string error;
    QVERIFY(read_constant_definition(definitions(), r, def, error));
    const SampleRow& row = expected[static_cast<std::size_t>(r)];
    QCOMPARE(win.text(r, ConstantsModel::kName), QString(row.name));
    QCOMPARE(win.text(r, ConstantsModel::kValue), value_text(def, other_value(def)));
    QCOMPARE(win.text(r, ConstantsModel::kDefault), QString(row.default_text));
    QCOMPARE(win.text(r, ConstantsModel::kLimits), QString(row.limits));
    QCOMPARE(win.text(r, ConstantsModel::kState), QString());
    QVERIFY(win.text(r, ConstantsModel::kKind).contains(QString::fromStdString(def.type)));

    ConstantValue shown;
    QWidget* viewport = win.table()->viewport();
    QVERIFY(in_modal(
        [&] {
          // A double click: the press and release of the first click, then the second.
          QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(r, 0));
          QTest::mouseDClick(viewport, Qt::LeftButton, {}, win.centre(r, 0));
        },
        [&](QWidget* editor) { shown = shown_by(editor); }));
    QCOMPARE(value_text(def, shown), win.text(r, ConstantsModel::kValue));
  }
  QCOMPARE(QString::fromStdString(test::take_messages()), QString());
}

void AllConstantsWindowTest::set_writes_what_the_editor_writes_data() {
  QTest::addColumn<QString>("name");
  use_sample("VTR-PUMP");
  for (int i = 0; i < definitions().function_count; ++i) {
    const std::string& name = definitions().function_names[static_cast<std::size_t>(i)];
    QTest::newRow(name.c_str()) << QString::fromStdString(name);
  }
}

// For a value of each sample constant, the classic editor's Write and
// `vantrelctl set` send the same bytes, and `get` then prints the value.
void AllConstantsWindowTest::set_writes_what_the_editor_writes() {
  QFETCH(QString, name);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  int index = 0;
  while (definitions().function_names[static_cast<std::size_t>(index)] != name.toStdString())
    ++index;
  ConstantDefinition def;
  std::string error;
  QVERIFY(read_constant_definition(definitions(), index, def, error));
  const ConstantValue v = other_value(def);

  // The classic editor, set to the value as a person sets it.
  std::unique_ptr<EditorWindow> editor;
  if (is_kind(def, EditorKind::bit_switches)) {
    editor = std::make_unique<D8LR>(context(), index);
    QVERIFY(editor->load());
    for (int k = 0; k < 8; ++k)
      control<ClickBox>(editor.get(),
                        QString("option%1%2").arg(k).arg((v.bits >> k) & 1 ? "L" : "R"))
          ->clicked();
  } else if (is_kind(def, EditorKind::signed_slider)) {
    editor = std::make_unique<D8SL1>(context(), index);
    QVERIFY(editor->load());
  } else if (is_kind(def, EditorKind::switched_slider)) {
    editor = std::make_unique<D8SL2>(context(), index);
    QVERIFY(editor->load());
  } else {
    editor = std::make_unique<D8P1>(context(), index);
    QVERIFY(editor->load());
  }
  if (is_kind(def, EditorKind::switched_slider) || is_kind(def, EditorKind::picture_choice))
    control<QRadioButton>(editor.get(), v.first_setting ? "Option1" : "Option2")->setChecked(true);
  if (def.kind->has_slider()) control<QScrollBar>(editor.get(), "HScroll1")->setValue(v.number);
  unit.clear_trace();
  editor->findChild<QPushButton*>("Write_Button")->click();
  const QStringList by_editor = writes_only(exchanges(unit));
  QVERIFY(!by_editor.isEmpty());

#ifdef _WIN32
  // The window tests start no processes on Windows (the runner forks).
  // tests/windows/run-wine-tests sets and gets every sample constant with
  // vantrelctl.exe and compares its output with vantrelctl's on Linux,
  // which this test holds to the editors.
  QSKIP("vantrelctl is compared separately on Windows");
#else
  // vantrelctl on a unit of its own, holding the same sample defaults.
  test::TempDir tmp;
  test::CtlUnit ctl_unit{tmp.path()};
  std::vector<std::string> args{"set", name.toStdString()};
  const std::string text = format_value(def, v);
  for (std::size_t at = 0, sp; at <= text.size(); at = sp + 1) {
    sp = std::min(text.find(' ', at), text.size());
    args.push_back(text.substr(at, sp - at));
  }
  test::CtlResult r = test::run_ctl(args, ctl_unit.env());
  QCOMPARE(r.status, 0);
  const QStringList by_set = writes_only(exchanges(test::requests_in(ctl_unit.trace())));
  QCOMPARE(by_set, by_editor);
  r = test::run_ctl({"get", name.toStdString()}, ctl_unit.env());
  QCOMPARE(QString::fromStdString(r.out), QString::fromStdString(text + "\n"));
#endif
}

// Typing filters the rows; F2 edits a value with the keys; only the changed
// byte is written, then read back.
void AllConstantsWindowTest::keyboard_filters_edits_and_writes_only_changes() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  QCOMPARE(QApplication::focusWidget(), win.filter_box());
  QTest::keyClicks(win.filter_box(), "PRESSURE");
  QCOMPARE(win.proxy()->rowCount(), 1);
  QCOMPARE(win.text(0, ConstantsModel::kName), QString("Pressure sensor offset"));

  key(Qt::Key_Tab);  // past "Changed from default"
  key(Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), win.table());
  for (int i = 0; i < ConstantsModel::kValue; ++i) key(Qt::Key_Right);  // from the name
  QCOMPARE(win.table()->currentIndex().column(), int(ConstantsModel::kValue));
  key(Qt::Key_F2);
  auto* spin = qobject_cast<QSpinBox*>(QApplication::focusWidget()->parentWidget());
  if (!spin) spin = qobject_cast<QSpinBox*>(QApplication::focusWidget());
  QVERIFY(spin);
  QCOMPARE(spin->minimum(), -50);
  QCOMPARE(spin->maximum(), 50);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(0, ConstantsModel::kValue), QString("-2"));
  QCOMPARE(win.text(0, ConstantsModel::kState), QString("changed"));

  // The bits of another constant: arrows between the boxes, Space to flip.
  win.filter_box()->setFocus();
  win.filter_box()->clear();
  QTest::keyClicks(win.filter_box(), "polarity");
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);
  key(Qt::Key_Home);  // the name, wherever the row before left off
  for (int i = 0; i < ConstantsModel::kValue; ++i) key(Qt::Key_Right);
  key(Qt::Key_F2);
  auto* editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor && editor->bits[0]);
  QCOMPARE(QApplication::focusWidget(), editor->bits[0]);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Space);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(0, ConstantsModel::kValue).left(8), QString("00000100"));

  win.filter_box()->setFocus();
  win.filter_box()->clear();
  QCOMPARE(win.proxy()->rowCount(), 8);
  unit.clear_trace();
  QVERIFY(win.write_button()->isEnabled());
  key(Qt::Key_Tab);
  key(Qt::Key_Tab);  // to the table: Tab leaves it, the arrows move in it
  key(Qt::Key_Tab);  // Reset to Default
  key(Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), win.write_button());
  key(Qt::Key_Space);
  QCOMPARE(exchanges(unit), (QStringList{"W 257 0x82", "W 262 0x04", "R 257", "R 262"}));
  QCOMPARE(win.status_label()->text(), QString("2 bytes written."));
  QVERIFY(!win.write_button()->isEnabled());
  for (int r = 0; r < 8; ++r) QCOMPARE(win.text(r, ConstantsModel::kState), QString());

  // Enter on a row opens its classic editor.
  static QString opened;
  static int function = -1;
  win.w.reset();
  Window again = open_window([](const EditorKindInfo& kind, const UnitContext&, int f, QWidget*) {
    opened = kind.keyword;
    function = f;
  });
  again.table()->setFocus();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  QCOMPARE(opened, QString("D8SL2"));
  QCOMPARE(function, 2);
}

// A click on a column's header sorts by it; a click on a selected value edits
// it in place, where the boxes of the bits are clicked.
void AllConstantsWindowTest::mouse_sorts_edits_bits_and_writes() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  QHeaderView* header = win.table()->horizontalHeader();
  auto click_header = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  click_header(ConstantsModel::kName);
  QCOMPARE(win.text(0, ConstantsModel::kName), QString("Alarm relay enables"));
  QCOMPARE(win.text(7, ConstantsModel::kName), QString("Start delay"));
  click_header(ConstantsModel::kAddress);
  QCOMPARE(win.text(0, ConstantsModel::kAddress), QString("256"));
  QCOMPARE(win.text(2, ConstantsModel::kAddress), QString("258, 259"));
  click_header(ConstantsModel::kAddress);
  QCOMPARE(win.text(0, ConstantsModel::kAddress), QString("265"));

  const int row = win.row_of("Alarm relay enables");
  QWidget* viewport = win.table()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(row, ConstantsModel::kValue));
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(row, ConstantsModel::kValue));
  QTRY_VERIFY(win.w->findChild<ValueEditor*>());
  ValueEditor* editor = win.w->findChild<ValueEditor*>();
  QTRY_VERIFY(editor->isVisible());
  QTest::mouseClick(editor->bits[7], Qt::LeftButton, {}, QPoint(8, editor->bits[7]->height() / 2));
  QTest::mouseClick(editor->bits[0], Qt::LeftButton, {}, QPoint(8, editor->bits[0]->height() / 2));
  QCOMPARE(win.text(row, ConstantsModel::kValue).left(8), QString("10101110"));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));

  unit.clear_trace();
  QTest::mouseClick(win.write_button(), Qt::LeftButton);
  QCOMPARE(exchanges(unit), (QStringList{"W 256 0xAE", "R 256"}));
  QCOMPARE(unit.eeprom()[256], 0xAE);
}

void AllConstantsWindowTest::reports_a_byte_the_unit_did_not_keep() {
  test::SimUnit unit("worn=259");
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  auto& model = *qobject_cast<ConstantsModel*>(win.proxy()->sourceModel());
  model.change(2, ConstantValue{0, false, 7});   // Speed trim: second setting, 7
  model.change(4, ConstantValue{0, false, 20});  // Start delay: 20
  unit.clear_trace();
  QTest::mouseClick(win.write_button(), Qt::LeftButton);
  QCOMPARE(writes_only(exchanges(unit)), (QStringList{"W 258 0x00", "W 259 0x07", "W 261 0x14"}));
  QCOMPARE(win.status_label()->text(),
           QString("The unit did not keep 1 byte: address 259 holds 0x85, not 0x07."));
  QCOMPARE(win.text(2, ConstantsModel::kState), QString("not kept"));
  QCOMPARE(win.text(2, ConstantsModel::kValue), QString("Fixed trim: -5"));
  QCOMPARE(win.text(4, ConstantsModel::kState), QString());
  QCOMPARE(win.text(4, ConstantsModel::kValue), QString("20"));
}

void AllConstantsWindowTest::revert_drops_unwritten_changes() {
  test::SimUnit unit;
  Connection& conn = unit.open();
  use_sample("VTR-PUMP");
  write_eeprom_byte(257, 0x7F, conn);  // 127: beyond -50..50
  Window win = open_window();
  QVERIFY(win.w);
  QCOMPARE(win.text(1, ConstantsModel::kState), QString("out of range"));
  QCOMPARE(win.text(1, ConstantsModel::kValue), QString("127"));
  auto& model = *qobject_cast<ConstantsModel*>(win.proxy()->sourceModel());
  model.change(1, ConstantValue{0, false, 3});
  QCOMPARE(win.text(1, ConstantsModel::kState), QString("changed"));
  QVERIFY(win.revert_button()->isEnabled());
  unit.clear_trace();
  QTest::mouseClick(win.revert_button(), Qt::LeftButton);
  QCOMPARE(win.text(1, ConstantsModel::kValue), QString("127"));
  QVERIFY(!win.write_button()->isEnabled());
  win.w->close();
  QVERIFY(exchanges(unit).isEmpty());
}

// "Changed from default" shows the rows away from their default, pending
// changes included; Reset to Default on the rows selected with Shift makes
// their defaults changes that Write changes writes as any other.
void AllConstantsWindowTest::changed_filter_and_reset_to_default_by_keyboard() {
  test::SimUnit unit;
  Connection& conn = unit.open();
  use_sample("VTR-PUMP");
  store_defaults(conn);
  write_eeprom_byte(257, 0x7F, conn);  // Pressure sensor offset: 127, out of range
  write_eeprom_byte(262, 0x05, conn);  // Digital input polarity: default 0
  Window win = open_window();
  QVERIFY(win.w);
  QCOMPARE(win.proxy()->rowCount(), 8);
  key(Qt::Key_C, Qt::AltModifier);  // a mnemonic clicks a moment later
  QTRY_VERIFY(win.changed_box()->isChecked());
  QCOMPARE(win.proxy()->rowCount(), 2);
  QCOMPARE(win.text(0, ConstantsModel::kName), QString("Pressure sensor offset"));
  QCOMPARE(win.text(1, ConstantsModel::kName), QString("Digital input polarity"));

  // A change not yet written counts: away from the default shows, back hides.
  auto& model = *qobject_cast<ConstantsModel*>(win.proxy()->sourceModel());
  model.change(3, ConstantValue{0, false, 0});  // Rotation direction: second setting
  QCOMPARE(win.proxy()->rowCount(), 3);
  model.change(3, ConstantValue{0, true, 0});
  QCOMPARE(win.proxy()->rowCount(), 2);
  QVERIFY(!win.write_button()->isEnabled());

  // Both rows selected from the keyboard, then Alt+D.
  win.table()->setFocus();
  key(Qt::Key_Home, Qt::ControlModifier);
  key(Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(win.table()->selectionModel()->selectedRows().size(), 2);
  QVERIFY(win.reset_button()->isEnabled());
  unit.clear_trace();
  key(Qt::Key_D, Qt::AltModifier);
  QTRY_COMPARE(win.proxy()->rowCount(), 0);
  QVERIFY(exchanges(unit).isEmpty());         // nothing written yet
  QVERIFY(!win.reset_button()->isEnabled());  // nothing left to select

  key(Qt::Key_C, Qt::AltModifier);
  QTRY_COMPARE(win.proxy()->rowCount(), 8);
  for (int r : {1, 5}) {
    QCOMPARE(win.text(r, ConstantsModel::kState), QString("changed"));
    QCOMPARE(win.text(r, ConstantsModel::kValue), win.text(r, ConstantsModel::kDefault));
  }
  key(Qt::Key_W, Qt::AltModifier);
  QTRY_VERIFY(!win.status_label()->text().isEmpty());
  QCOMPARE(exchanges(unit), (QStringList{"W 257 0x00", "W 262 0x00", "R 257", "R 262"}));
  QCOMPARE(win.status_label()->text(), QString("2 bytes written."));
  QCOMPARE(unit.eeprom()[257], 0x00);
  QCOMPARE(unit.eeprom()[262], 0x00);
  key(Qt::Key_C, Qt::AltModifier);
  QTRY_VERIFY(win.changed_box()->isChecked());
  QCOMPARE(win.proxy()->rowCount(), 0);
}

// A click on a row and on Reset to Default; Revert takes it back. The button
// is off while no row is selected.
void AllConstantsWindowTest::reset_to_default_by_mouse_is_reverted_like_an_edit() {
  test::SimUnit unit;
  Connection& conn = unit.open();
  use_sample("VTR-PUMP");
  store_other_values(conn);
  Window win = open_window();
  QVERIFY(win.w);
  win.table()->clearSelection();
  QVERIFY(!win.reset_button()->isEnabled());
  const int row = win.row_of("Speed trim");
  const QString before = win.text(row, ConstantsModel::kValue);
  QVERIFY(before != win.text(row, ConstantsModel::kDefault));
  QTest::mouseClick(win.table()->viewport(), Qt::LeftButton, {},
                    win.centre(row, ConstantsModel::kName));
  QVERIFY(win.reset_button()->isEnabled());
  QTest::mouseClick(win.reset_button(), Qt::LeftButton);
  QCOMPARE(win.text(row, ConstantsModel::kValue), win.text(row, ConstantsModel::kDefault));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));
  QCOMPARE(win.table()->selectionModel()->selectedRows().size(), 1);  // the others untouched
  for (int r = 0; r < win.proxy()->rowCount(); ++r)
    if (r != row) QCOMPARE(win.text(r, ConstantsModel::kState), QString());
  unit.clear_trace();
  QTest::mouseClick(win.revert_button(), Qt::LeftButton);
  QCOMPARE(win.text(row, ConstantsModel::kValue), before);
  QCOMPARE(win.text(row, ConstantsModel::kState), QString());
  win.w->close();
  QVERIFY(exchanges(unit).isEmpty());
}

void AllConstantsWindowTest::progress_bar_when_opening_takes_a_while() {
  test::SimUnit unit("latency_us=60000");  // 10 bytes: 0.6 s
  unit.open();
  use_sample("VTR-PUMP");
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "read_progress" && w->isVisible()) seen = true;
  });
  poll.start();
  QWidget parent;
  parent.show();
  AllConstantsWindow w(context(), &parent);
  w.load();
  QVERIFY(seen);
  QCOMPARE(qobject_cast<QSortFilterProxyModel*>(test::part<QTableView>(&w, "table")->model())
               ->rowCount(),
           8);
}

void AllConstantsWindowTest::f2_on_any_cell_edits_the_value_data() {
  QTest::addColumn<int>("column");
  const char* const names[] = {"name", "kind", "address", "value", "default", "limits", "state"};
  for (int c = 0; c < ConstantsModel::kColumns; ++c) QTest::newRow(names[c]) << c;
}

// F2 edits the row's value wherever in the row the current cell is.
void AllConstantsWindowTest::f2_on_any_cell_edits_the_value() {
  QFETCH(int, column);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, column));
  key(Qt::Key_F2);
  auto* editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor);
  QVERIFY(editor->number);
  QCOMPARE(win.table()->currentIndex(), win.at(row, ConstantsModel::kValue));
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("11"));
}

// Typing a number beyond the limits keeps what was typed and says why it is
// not taken; Enter does not take it; Escape drops it; a number within the
// limits is taken.
void AllConstantsWindowTest::a_number_beyond_the_limits_is_refused_visibly() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");  // 0..60, the unit holds 10
  auto start_editing = [&] {
    win.table()->setFocus();
    win.table()->setCurrentIndex(win.at(row, ConstantsModel::kValue));
    key(Qt::Key_F2);
    return win.w->findChild<ValueEditor*>();
  };
  ValueEditor* editor = start_editing();
  QVERIFY(editor && editor->number);
  QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
  key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "75");
  QCOMPARE(editor->number->text(), QString("75"));
  auto* refusal = editor->findChild<QLabel*>("refusal");
  QVERIFY(refusal);
  QVERIFY(refusal->isVisible());
  QCOMPARE(refusal->text(), QString("75 is outside 0..60"));
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("10"));
  key(Qt::Key_Return);
  QTest::qWait(50);
  QCOMPARE(win.w->findChild<ValueEditor*>(), editor);
  QCOMPARE(editor->number->text(), QString("75"));
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("10"));
  key(Qt::Key_Escape);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("10"));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString());

  editor = start_editing();
  QVERIFY(editor && editor->number);
  key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "45");
  QVERIFY(!editor->findChild<QLabel*>("refusal")->isVisible());
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("45"));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));
}

// The boxes of the bits say what a checked and a clear box mean, as the
// editor's two columns do ("Trips", "Ignored").
void AllConstantsWindowTest::bit_boxes_say_what_each_state_means() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Alarm relay enables");  // default 47: 00101111
  QVERIFY(win.text(row, ConstantsModel::kValue).contains("Trips: Dry running"));
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kValue));
  key(Qt::Key_F2);
  auto* editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor && editor->bits[0]);
  QCOMPARE(editor->bits[0]->text(), QString("0  Dry running: Trips"));
  QCOMPARE(editor->bits[4]->text(), QString("4  Phase loss: Ignored"));
  QCOMPARE(QApplication::focusWidget(), editor->bits[0]);
  key(Qt::Key_Space);
  QCOMPARE(editor->bits[0]->text(), QString("0  Dry running: Ignored"));
  QTest::mouseClick(editor->bits[4], Qt::LeftButton, {}, QPoint(8, editor->bits[4]->height() / 2));
  QCOMPARE(editor->bits[4]->text(), QString("4  Phase loss: Trips"));
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kValue).left(8), QString("00111110"));
}

void AllConstantsWindowTest::an_editor_opened_over_a_waiting_change_data() {
  QTest::addColumn<bool>("write");
  QTest::newRow("written in the editor") << true;
  QTest::newRow("closed without Write") << false;
}

// An editor opened on a row with a change waiting shows the unit's value,
// and the table says so. After the editor's Write the row shows what the
// unit holds; closed without Write, the change stays waiting.
void AllConstantsWindowTest::an_editor_opened_over_a_waiting_change() {
  QFETCH(bool, write);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");  // the unit holds 10
  auto& model = *qobject_cast<ConstantsModel*>(win.proxy()->sourceModel());
  model.change(4, ConstantValue{0, false, 20});
  QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));

  QString note;
  int shown = -1;
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
  QVERIFY(in_modal([&] { key(Qt::Key_Return); },
                   [&](QWidget* editor) {
                     QVERIFY(QTest::qWaitForWindowActive(editor));
                     note = win.status_label()->text();
                     QCOMPARE(editor->objectName(), QString("D8SL1"));
                     auto* slider = control<QScrollBar>(editor, "HScroll1");
                     shown = slider->value();
                     if (!write) return;
                     slider->setValue(30);
                     QTest::mouseClick(control<QPushButton>(editor, "Write_Button"),
                                       Qt::LeftButton);
                   }));
  QCOMPARE(shown, 10);
  QCOMPARE(note, QString("Start delay has a change waiting here (20); its editor shows what "
                         "the unit holds (10)."));
  if (write) {
    QCOMPARE(unit.eeprom()[261], 30);
    QCOMPARE(win.text(row, ConstantsModel::kValue), QString("30"));
    QCOMPARE(win.text(row, ConstantsModel::kState), QString());
    QVERIFY(!win.write_button()->isEnabled());
  } else {
    QCOMPARE(unit.eeprom()[261], 10);
    QCOMPARE(win.text(row, ConstantsModel::kValue), QString("20"));
    QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));
    QVERIFY(win.write_button()->isEnabled());
  }
}

QTEST_MAIN(AllConstantsWindowTest)
#include "test_all_constants.moc"
