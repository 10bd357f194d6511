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
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#ifndef _WIN32
#include "../cli/ctl_runner.h"
#endif
#include "core/comm/commands.h"
#include "core/comm/usb_driver.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_value.h"
#include "core/program/program.h"
#include "core/record/service_record.h"
#include "gui/constants/all_constants_window.h"
#include "gui/constants/constants_model.h"
#include "gui/constants/value_editors.h"
#include "gui/editors/d8lr.h"
#include "gui/editors/d8p1.h"
#include "gui/editors/d8sl1.h"
#include "gui/editors/d8sl2.h"
#include "gui/editors/editor_parts.h"
#include "gui/main/mdi_form_main.h"
#include "gui/record/net_operations.h"
#include "gui/record/record_net.h"
#include "gui/widgets/file_names.h"
#include "support/fatal_catcher.h"
#include "support/scratch_settings.h"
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
  QPushButton* save_button() const { return part<QPushButton>("save_button"); }
  QPushButton* save_as_button() const { return part<QPushButton>("save_as_button"); }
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

// The window shown and active; none when it would not be.
Window shown(std::unique_ptr<AllConstantsWindow> window) {
  Window win;
  win.w = std::move(window);
  if (!win.w) return win;
  win.w->show();
  win.w->activateWindow();
  if (!QTest::qWaitForWindowActive(win.w.get())) win.w.reset();
  return win;
}

// The window on the program-wide state (or `unit`), loaded, shown and active.
Window open_window(EditorOpener opener = nullptr, const UnitContext& unit = context()) {
  auto window = std::make_unique<AllConstantsWindow>(unit, nullptr, opener);
  window->load();
  return shown(std::move(window));
}

// The window over the constants file `file` with VTR-PUMP's definitions.
Window open_file_window(const fs::path& file) {
  program().app_dir = (kSamples / "VTR-PUMP").string() + "/";
  std::string error;
  Window win = shown(open_constants_file_window(file, program(), error));
  if (!error.empty()) qWarning("%s", error.c_str());
  return win;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The sample file with byte `address` (of the first record, 256..271) as
// `digits`.
std::string sample_file_with(int address, const char* digits) {
  std::string text = read_text(kSamples / "VTR-PUMP" / "VTR-PUMP.cst");
  text.replace(text.find(":10010003") + 9 + 2 * static_cast<std::size_t>(address - 256), 2, digits);
  return text;
}

// A file dialog that answers `g_answer`.
QString g_answer;
QString answer_dialog(QWidget*, FileDialogKind, const QString&, const QString&) {
  return g_answer;
}

// Clicks the item `text` of a closed combo box with the mouse: the list
// opened by a click, the item clicked in it.
void choose_by_mouse(QComboBox* box, const QString& text) {
  QTest::mouseClick(box, Qt::LeftButton);
  QAbstractItemView* list = box->view();
  QTRY_VERIFY(list->isVisible());
  // The list takes no release that comes too soon after it opened.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  const QModelIndex item = list->model()->index(box->findText(text), 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
  QTRY_VERIFY(!list->isVisible());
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
  void each_editor_kind_ends_by_escape_enter_or_tab_data();
  void each_editor_kind_ends_by_escape_enter_or_tab();
  void bit_boxes_say_what_each_state_means();
  void a_setting_byte_outside_the_choices_is_named_as_such();
  void an_editor_opened_over_a_waiting_change_data();
  void an_editor_opened_over_a_waiting_change();
  void progress_bar_when_opening_takes_a_while();
  void a_constants_file_is_edited_and_saved_without_a_unit();
  void a_refused_file_opens_no_window();
  void closing_with_unwritten_changes_asks_data();
  void closing_with_unwritten_changes_asks();
  void switched_slider_and_picture_choice_edited_in_place_data();
  void switched_slider_and_picture_choice_edited_in_place();
  void an_editor_opened_from_a_sorted_or_filtered_view_is_the_right_one_data();
  void an_editor_opened_from_a_sorted_or_filtered_view_is_the_right_one();
  void the_row_after_an_editors_write_shows_the_new_value();
  void a_write_from_the_table_is_recorded_through_the_net();
  void a_row_that_cannot_be_read_is_shown_as_such_data();
  void a_row_that_cannot_be_read_is_shown_as_such();

 private:
  // The user's settings (the safety net turned on) play no part.
  test::ScratchSettings settings_;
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

void AllConstantsWindowTest::each_editor_kind_ends_by_escape_enter_or_tab_data() {
  QTest::addColumn<QString>("keyword");
  QTest::addColumn<bool>("file");  // over a constants file, else the unit
  QTest::addColumn<int>("end");    // the key that ends the edit
  for (const EditorKindInfo& kind : kEditorKinds)
    for (const bool file : {false, true})
      for (const Qt::Key end : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab}) {
        const char* key = end == Qt::Key_Escape ? "Escape" : end == Qt::Key_Tab ? "Tab" : "Enter";
        QTest::addRow("%s, %s, %s", kind.keyword, file ? "file" : "unit", key)
            << kind.keyword << file << int(end);
      }
}

// Every editor kind edited in place by the keyboard: F2, a change, then
// Escape puts the value back as it was and nothing else changes; Enter
// takes the change and only that; Tab goes on to the editor's next part,
// still editing, and Escape after it drops the change as well.
void AllConstantsWindowTest::each_editor_kind_ends_by_escape_enter_or_tab() {
  QFETCH(QString, keyword);
  QFETCH(bool, file);
  QFETCH(int, end);
  test::SimUnit unit;
  test::TempDir tmp;
  const fs::path cst = tmp.path() / "tuning.cst";
  Window win;
  if (file) {
    usb_driver().unload();
    fs::copy_file(kSamples / "VTR-PUMP" / "VTR-PUMP.cst", cst);
    win = open_file_window(cst);
  } else {
    unit.open();
    use_sample("VTR-PUMP");
    win = open_window();
  }
  QVERIFY(win.w);
  int row = -1;
  for (int r = 0; r < win.proxy()->rowCount() && row < 0; ++r)
    if (win.text(r, ConstantsModel::kKind).contains("(" + keyword + ")")) row = r;
  QVERIFY2(row >= 0, "no sample constant of this kind");
  const auto table_texts = [&] {
    QStringList texts;
    for (int r = 0; r < win.proxy()->rowCount(); ++r)
      for (int c = 0; c < ConstantsModel::kColumns; ++c) texts << win.text(r, c);
    return texts;
  };
  const QStringList before = table_texts();
  const QString value_before = win.text(row, ConstantsModel::kValue);
  unit.clear_trace();

  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
  key(Qt::Key_F2);
  QPointer<ValueEditor> editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor);
  QWidget* part = QApplication::focusWidget();
  QVERIFY(part && editor->isAncestorOf(part));
  // A change by the keys of the part that has the focus.
  if (qobject_cast<QCheckBox*>(part)) {
    key(Qt::Key_Space);
  } else if (auto* box = qobject_cast<QComboBox*>(part)) {
    key(box->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
  } else if (auto* number = qobject_cast<QSpinBox*>(part)) {
    key(number->value() < number->maximum() ? Qt::Key_Up : Qt::Key_Down);
    number->interpretText();
  }
  const QString changed_text = win.text(row, ConstantsModel::kValue);
  QVERIFY(changed_text != value_before);

  key(Qt::Key(end));
  if (end == Qt::Key_Tab) {
    QVERIFY(editor);
    QVERIFY(editor->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(win.text(row, ConstantsModel::kValue), changed_text);
    key(Qt::Key_Escape);
  }
  QTRY_VERIFY(!editor);
  QVERIFY(win.w->isVisible());
  QStringList expected = before;
  if (end == Qt::Key_Return) {
    expected[row * ConstantsModel::kColumns + ConstantsModel::kValue] = changed_text;
    QVERIFY(win.text(row, ConstantsModel::kState).contains("changed"));
    expected[row * ConstantsModel::kColumns + ConstantsModel::kState] =
        win.text(row, ConstantsModel::kState);
  }
  QCOMPARE(table_texts(), expected);
  QCOMPARE(win.w->isWindowModified(), file && end == Qt::Key_Return);
  QCOMPARE((file ? win.save_button() : win.write_button())->isEnabled(), end == Qt::Key_Return);
  // Nothing is written until asked.
  QCOMPARE(writes_only(exchanges(unit)), QStringList());
  if (file) QCOMPARE(read_text(cst), read_text(kSamples / "VTR-PUMP" / "VTR-PUMP.cst"));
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

// A setting byte that is neither setting (an unprogrammed 0xFF) is shown
// as what it is, not as the first setting the editors start from.
void AllConstantsWindowTest::a_setting_byte_outside_the_choices_is_named_as_such() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  write_eeprom_byte(258, 0x07, connection());  // Speed trim's switch
  write_eeprom_byte(260, 0xFF, connection());  // Rotation direction
  Window win = open_window();
  QVERIFY(win.w);
  const int trim = win.row_of("Speed trim"), rotation = win.row_of("Rotation direction");
  QCOMPARE(win.text(trim, ConstantsModel::kValue), QString("07: no setting, -5"));
  QCOMPARE(win.text(rotation, ConstantsModel::kValue), QString("FF: no setting"));
  QVERIFY(win.text(rotation, ConstantsModel::kState).contains("out of range"));
  QCOMPARE(win.text(rotation, ConstantsModel::kDefault), QString("Clockwise"));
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

// Opened over a file, the table needs no unit: no driver library is
// loaded, the title names the file; a change is saved by Ctrl+S with only
// its digits changed, and Save As (mouse) adds ".cst" to a name without one.
void AllConstantsWindowTest::a_constants_file_is_edited_and_saved_without_a_unit() {
  usb_driver().unload();
  test::TempDir tmp;
  const fs::path file = tmp.path() / "tuning.cst";
  fs::copy_file(kSamples / "VTR-PUMP" / "VTR-PUMP.cst", file);
  const std::string original = read_text(file);
  Window win = open_file_window(file);
  QVERIFY(win.w);
  QVERIFY(!usb_driver().loaded());
  QCOMPARE(win.w->windowTitle(), QString("tuning.cst[*] - All Constants"));
  QVERIFY(!win.w->isWindowModified());
  QVERIFY(!win.write_button()->isVisible());
  QVERIFY(win.save_button()->isVisible() && win.save_as_button()->isVisible());
  QVERIFY(!win.save_button()->isEnabled());
  for (int r = 0; r < win.proxy()->rowCount(); ++r)
    QCOMPARE(win.text(r, ConstantsModel::kValue), win.text(r, ConstantsModel::kDefault));

  // Enter edits in place: there is no unit for an editor window.
  const int row = win.row_of("Start delay");
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
  key(Qt::Key_Return);
  auto* editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor && editor->number);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("11"));
  QVERIFY(win.w->isWindowModified());
  QCOMPARE(read_text(file), original);  // nothing saved yet
  key(Qt::Key_S, Qt::ControlModifier);
  QTRY_VERIFY(!win.w->isWindowModified());
  QCOMPARE(read_text(file), sample_file_with(261, "0B"));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString());

  // The picture choice by the mouse, then Save As to a name without ".cst".
  const int rotation = win.row_of("Rotation direction");
  QWidget* viewport = win.table()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(rotation, ConstantsModel::kValue));
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, win.centre(rotation, ConstantsModel::kValue));
  QTRY_VERIFY(win.w->findChild<ValueEditor*>());
  editor = win.w->findChild<ValueEditor*>();
  QVERIFY(editor->setting);
  choose_by_mouse(editor->setting, "Counter-clockwise");
  QCOMPARE(win.text(rotation, ConstantsModel::kValue), QString("Counter-clockwise"));
  g_answer = QString::fromStdString((tmp.path() / "copy").string());
  set_transfer_file_dialog(answer_dialog);
  QTest::mouseClick(win.save_as_button(), Qt::LeftButton);
  set_transfer_file_dialog(nullptr);
  std::string both = sample_file_with(260, "00");
  both.replace(both.find(":10010003") + 9 + 2 * 5, 2, "0B");
  QCOMPARE(read_text(tmp.path() / "copy.cst"), both);
  QVERIFY(!fs::exists(tmp.path() / "copy"));
  QCOMPARE(read_text(file), sample_file_with(261, "0B"));  // the first file as saved
  QCOMPARE(win.w->windowTitle(), QString("copy.cst[*] - All Constants"));
  QVERIFY(!win.w->isWindowModified());
  QVERIFY(!usb_driver().loaded());
}

// A file the table cannot open opens no window and says why.
void AllConstantsWindowTest::a_refused_file_opens_no_window() {
  test::TempDir tmp;
  const fs::path file = tmp.path() / "other.cst";
  std::ofstream(file, std::ios::binary)
      << "Application - VTR-OTHER\r\n:0101000300FF\r\n:00000001FF\r\n";
  program().app_dir = (kSamples / "VTR-PUMP").string() + "/";
  std::string error;
  QVERIFY(!open_constants_file_window(file, program(), error));
  QVERIFY2(QString::fromStdString(error).contains(
               "gives the application VTR-OTHER that other.cst names: looked at VTR-PUMP.def"),
           error.c_str());
  for (QWidget* w : QApplication::topLevelWidgets())
    QVERIFY(!(qobject_cast<AllConstantsWindow*>(w) && w->isVisible()));
}

void AllConstantsWindowTest::closing_with_unwritten_changes_asks_data() {
  QTest::addColumn<bool>("file");       // over a file, else the unit
  QTest::addColumn<QString>("answer");  // write, drop, cancel
  QTest::addColumn<bool>("by_mouse");   // the close box and a click, else the keys
  QTest::newRow("unit, Escape, Alt+W writes") << false << "write" << false;
  QTest::newRow("unit, close box, Drop Changes clicked") << false << "drop" << true;
  QTest::newRow("unit, Escape, Escape stays") << false << "cancel" << false;
  QTest::newRow("unit, close box, Cancel clicked") << false << "cancel" << true;
  QTest::newRow("file, close box, Save clicked") << true << "write" << true;
  QTest::newRow("file, Escape, Alt+D drops") << true << "drop" << false;
}

// Closing with changes not written asks whether to write (save) them or
// drop them, or to stay; Cancel is what a hasty Enter chooses.
void AllConstantsWindowTest::closing_with_unwritten_changes_asks() {
  QFETCH(bool, file);
  QFETCH(QString, answer);
  QFETCH(bool, by_mouse);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  test::TempDir tmp;
  const fs::path path = tmp.path() / "tuning.cst";
  fs::copy_file(kSamples / "VTR-PUMP" / "VTR-PUMP.cst", path);
  Window win = file ? open_file_window(path) : open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kValue));
  key(Qt::Key_F2);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));
  unit.clear_trace();

  QString question;
  QString default_button;
  test::ModalWatcher watcher([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !question.isEmpty()) return;
    // Not active yet on a busy machine: answered on a later look.
    if (!QTest::qWaitForWindowActive(box, 200)) return;
    question = box->text();
    default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
    const QMessageBox::StandardButton button = answer == "write"  ? QMessageBox::Save
                                               : answer == "drop" ? QMessageBox::Discard
                                                                  : QMessageBox::Cancel;
    if (by_mouse)
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    else if (answer == "cancel")
      QTest::keyClick(box, Qt::Key_Escape);
    else
      QTest::keyClick(box, answer == "write" ? Qt::Key_W : Qt::Key_D, Qt::AltModifier);
  });
  if (by_mouse)
    win.w->close();
  else
    QTest::keyClick(win.table(), Qt::Key_Escape);
  QTRY_VERIFY(!question.isEmpty());
  QTRY_COMPARE(win.w->isVisible(), answer == "cancel");
  QCOMPARE(default_button, QString("Cancel"));
  if (file) {
    QCOMPARE(question, QString("The changes to tuning.cst are not saved. Save them before "
                               "closing?"));
    QCOMPARE(read_text(path), answer == "write"
                                  ? sample_file_with(261, "0B")
                                  : read_text(kSamples / "VTR-PUMP" / "VTR-PUMP.cst"));
  } else {
    QCOMPARE(question,
             QString("1 changed byte is not yet written to the unit. Write them before closing?"));
    QCOMPARE(writes_only(exchanges(unit)),
             answer == "write" ? QStringList{"W 261 0x0B"} : QStringList{});
  }
  if (answer == "cancel") QCOMPARE(win.text(row, ConstantsModel::kState), QString("changed"));
}

void AllConstantsWindowTest::switched_slider_and_picture_choice_edited_in_place_data() {
  QTest::addColumn<bool>("by_mouse");
  QTest::newRow("keyboard") << false;
  QTest::newRow("mouse") << true;
}

// A switched slider's setting and number, and a picture choice's setting,
// changed in their cells and written: the bytes their editors write.
void AllConstantsWindowTest::switched_slider_and_picture_choice_edited_in_place() {
  QFETCH(bool, by_mouse);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int trim = win.row_of("Speed trim");              // Automatic trim: -5
  const int rotation = win.row_of("Rotation direction");  // Clockwise
  QWidget* viewport = win.table()->viewport();
  auto start = [&](int row) {
    if (by_mouse) {
      QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(row, ConstantsModel::kValue));
      QTest::qWait(QApplication::doubleClickInterval() + 50);
      QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(row, ConstantsModel::kValue));
    } else {
      win.table()->setFocus();
      win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
      key(Qt::Key_F2);
    }
    // A click on the selected value edits it once the double click's time is past.
    if (!QTest::qWaitFor([&] { return win.w->findChild<ValueEditor*>() != nullptr; }))
      return static_cast<ValueEditor*>(nullptr);
    return win.w->findChild<ValueEditor*>();
  };
  ValueEditor* editor = nullptr;
  QVERIFY((editor = start(trim)));
  QVERIFY(editor->setting && editor->number);
  if (by_mouse) {
    choose_by_mouse(editor->setting, "Fixed trim");
    // The spin box's up arrow, at its top right.
    QTest::mouseClick(editor->number, Qt::LeftButton, {}, QPoint(editor->number->width() - 4, 3));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(rotation, ConstantsModel::kName));
  } else {
    QCOMPARE(QApplication::focusWidget(), editor->setting);
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
  }
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(trim, ConstantsModel::kValue), QString("Fixed trim: -4"));
  QCOMPARE(win.text(trim, ConstantsModel::kState), QString("changed"));

  QVERIFY((editor = start(rotation)));
  QVERIFY(editor->setting && !editor->number);
  if (by_mouse) {
    choose_by_mouse(editor->setting, "Counter-clockwise");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(trim, ConstantsModel::kName));
  } else {
    key(Qt::Key_Down);
    key(Qt::Key_Return);
  }
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  QCOMPARE(win.text(rotation, ConstantsModel::kValue), QString("Counter-clockwise"));

  unit.clear_trace();
  if (by_mouse)
    QTest::mouseClick(win.write_button(), Qt::LeftButton);
  else
    key(Qt::Key_W, Qt::AltModifier);
  QTRY_COMPARE(writes_only(exchanges(unit)),
               (QStringList{"W 258 0x00", "W 259 0x84", "W 260 0x00"}));
  QCOMPARE(win.text(trim, ConstantsModel::kValue), QString("Fixed trim: -4"));
  QCOMPARE(win.text(rotation, ConstantsModel::kValue), QString("Counter-clockwise"));
}

void AllConstantsWindowTest::
    an_editor_opened_from_a_sorted_or_filtered_view_is_the_right_one_data() {
  QTest::addColumn<bool>("by_mouse");
  QTest::newRow("Enter") << false;
  QTest::newRow("double click") << true;
}

// Sorted the other way round, or filtered, the row opened is the
// constant's whose name it shows.
void AllConstantsWindowTest::an_editor_opened_from_a_sorted_or_filtered_view_is_the_right_one() {
  QFETCH(bool, by_mouse);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  static int function;
  function = -1;
  Window win =
      open_window([](const EditorKindInfo&, const UnitContext&, int f, QWidget*) { function = f; });
  QVERIFY(win.w);
  auto open_first_row = [&] {
    function = -1;
    if (by_mouse) {
      QTest::mouseClick(win.table()->viewport(), Qt::LeftButton, {}, win.centre(0, 0));
      QTest::mouseDClick(win.table()->viewport(), Qt::LeftButton, {}, win.centre(0, 0));
    } else {
      win.table()->setFocus();
      key(Qt::Key_Home, Qt::ControlModifier);
      key(Qt::Key_Return);
    }
    return function;
  };
  QHeaderView* header = win.table()->horizontalHeader();
  for (int i = 0; i < 2; ++i)  // descending
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(ConstantsModel::kName) + 5, header->height() / 2));
  QCOMPARE(win.text(0, ConstantsModel::kName), QString("Start delay"));
  QCOMPARE(open_first_row(), 4);

  QTest::keyClicks(win.filter_box(), "trim");
  QCOMPARE(win.proxy()->rowCount(), 1);
  QCOMPARE(open_first_row(), 2);
  win.filter_box()->clear();
  QTest::keyClicks(win.filter_box(), "o");  // descending: Rotation direction first
  QCOMPARE(win.text(0, ConstantsModel::kName), QString("Rotation direction"));
  QCOMPARE(open_first_row(), 3);
}

// The constant's own editor, opened and written with the mouse: the row
// then shows what the unit holds.
void AllConstantsWindowTest::the_row_after_an_editors_write_shows_the_new_value() {
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window();
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");  // 10
  QWidget* viewport = win.table()->viewport();
  QVERIFY(in_modal(
      [&] {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, win.centre(row, 0));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, win.centre(row, 0));
      },
      [&](QWidget* editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor));
        auto* slider = control<QScrollBar>(editor, "HScroll1");
        // The slider's right arrow, twice.
        for (int i = 0; i < 2; ++i)
          QTest::mouseClick(slider, Qt::LeftButton, {},
                            QPoint(slider->width() - 4, slider->height() / 2));
        QCOMPARE(slider->value(), 12);
        QTest::mouseClick(control<QPushButton>(editor, "Write_Button"), Qt::LeftButton);
      }));
  QCOMPARE(unit.eeprom()[261], 12);
  QCOMPARE(win.text(row, ConstantsModel::kValue), QString("12"));
  QCOMPARE(win.text(row, ConstantsModel::kState), QString());
  QVERIFY(!win.write_button()->isEnabled());
}

// With the safety net on, Write changes records each byte as vantrelctl's
// write does: its address, the old value and the value read back.
void AllConstantsWindowTest::a_write_from_the_table_is_recorded_through_the_net() {
  test::TempDir data;
  setenv("VANTREL_DATA_DIR", data.path().string().c_str(), 1);
  set_record_enabled(true);
  test::SimUnit unit;
  unit.open();
  use_sample("VTR-PUMP");
  Window win = open_window(nullptr, {connection(), definitions(), program(), write_constant_byte});
  QVERIFY(win.w);
  const int row = win.row_of("Start delay");  // 10
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
  key(Qt::Key_F2);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  QTRY_VERIFY(!win.w->findChild<ValueEditor*>());
  key(Qt::Key_W, Qt::AltModifier);
  QTRY_COMPARE(win.status_label()->text(), QString("1 byte written."));
  set_record_enabled(false);
  unsetenv("VANTREL_DATA_DIR");
  QCOMPARE(unit.eeprom()[261], 11);
  std::string error;
  std::vector<RecordRow> rows;
  auto store = open_service_record(data.path(), error);
  QVERIFY2(store, error.c_str());
  QVERIFY(store->query(RecordQuery{}, rows, error));
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].operation, RecordOperation::byte_write);
  QCOMPARE(rows[0].result, RecordResult::done);
  QCOMPARE(rows[0].address, 261);
  QCOMPARE(rows[0].old_value, 10);
  QCOMPARE(rows[0].new_value, 11);
}

void AllConstantsWindowTest::a_row_that_cannot_be_read_is_shown_as_such_data() {
  QTest::addColumn<bool>("file");
  QTest::newRow("a block the unit's definitions spoil") << false;
  QTest::newRow("a byte the file lacks") << true;
}

// A row that cannot be read says why in its value, has no state, takes no
// edit by F2 or a click, no Reset to Default, and never counts as changed
// from its default; the rows around it work.
void AllConstantsWindowTest::a_row_that_cannot_be_read_is_shown_as_such() {
  QFETCH(bool, file);
  test::SimUnit unit;
  unit.open();
  test::TempDir tmp;
  const fs::path path = tmp.path() / "short.cst";
  Window win;
  QString expected;
  if (file) {
    // 256..263 only: Dry run protection (263, 264) and Control mode (265) lack bytes.
    std::ofstream(path, std::ios::binary)
        << "Application - VTR-PUMP\r\n:080100032F000185010A0000FF\r\n:00000001FF\r\n";
    win = open_file_window(path);
    expected = "cannot be read: the file does not hold address 264";
  } else {
    use_sample("VTR-PUMP");
    std::string text = definitions().def_text;
    // Dry run protection's second address out of the EEPROM.
    const std::size_t at = text.find("263\r264\r");
    QVERIFY(at != std::string::npos);
    text.replace(at, 8, "263\r4000\r");
    for (char& c : text)
      if (c == '\r') c = '\n';
    definitions() = Definitions();
    QVERIFY(definitions().load_text(text));
    win = open_window();
    expected = "cannot be read: the address 4000 lies outside the EEPROM (0..2047)";
  }
  QVERIFY(win.w);
  const int row = win.row_of("Dry run protection");
  QCOMPARE(win.text(row, ConstantsModel::kValue), expected);
  QCOMPARE(win.text(row, ConstantsModel::kState), QString());
  QCOMPARE(win.text(row, ConstantsModel::kDefault), QString());
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(row, ConstantsModel::kName));
  key(Qt::Key_F2);
  QVERIFY(!win.w->findChild<ValueEditor*>());
  QTest::mouseClick(win.table()->viewport(), Qt::LeftButton, {},
                    win.centre(row, ConstantsModel::kValue));
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(win.table()->viewport(), Qt::LeftButton, {},
                    win.centre(row, ConstantsModel::kValue));
  QTest::qWait(50);
  QVERIFY(!win.w->findChild<ValueEditor*>());
  QVERIFY(!win.reset_button()->isEnabled());
  key(Qt::Key_C, Qt::AltModifier);
  QTRY_VERIFY(win.changed_box()->isChecked());
  QCOMPARE(win.row_of("Dry run protection"), -1);
  // The rows around it work as ever.
  key(Qt::Key_C, Qt::AltModifier);
  QTRY_VERIFY(!win.changed_box()->isChecked());
  win.table()->setFocus();
  win.table()->setCurrentIndex(win.at(win.row_of("Start delay"), ConstantsModel::kName));
  key(Qt::Key_F2);
  QVERIFY(win.w->findChild<ValueEditor*>());
}

QTEST_MAIN(AllConstantsWindowTest)
#include "test_all_constants.moc"
