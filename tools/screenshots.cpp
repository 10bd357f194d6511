// Takes the README's pictures: runs the window program's real start-up
// against the unit named by VANTREL_USB_LIBRARY (scripts/screenshots points
// it at a fresh simulated unit), opens each window through its menu and
// saves what it shows as OUT_DIR/NAME.png.
//   vantrel-screenshots OUT_DIR

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "core/comm/usb_driver.h"
#include "core/common/app_paths.h"
#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "core/program/program.h"
#include "gui/constants/all_constants_window.h"
#include "gui/constants/constants_model.h"
#include "gui/constants/value_editors.h"
#include "gui/definitions/definition_windows.h"
#include "gui/info/info_windows.h"
#include "gui/main/gui_handlers.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/transfer_menu.h"
#include "gui/record/compare_window.h"
#include "gui/record/record_net.h"
#include "gui/widgets/program_icon.h"

namespace {

QDir g_out;

// Lets the windows lay themselves out and paint.
void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The windows as they stand on the screen, drawn together on white.
void save(const char* name, const QList<QWidget*>& windows) {
  QRect area;
  for (QWidget* w : windows) area |= w->geometry();
  QPixmap picture(area.size());
  picture.fill(Qt::white);
  QPainter painter(&picture);
  for (QWidget* w : windows)
    painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
  painter.end();
  const QString file = g_out.filePath(QString(name) + ".png");
  if (!picture.save(file, "PNG")) {
    std::fprintf(stderr, "vantrel-screenshots: cannot write %s\n", qPrintable(file));
    std::exit(1);
  }
  std::printf("%s\n", qPrintable(file));
}

// Chooses the main window's menu item `name`.
void trigger(vantrel::MDIFormMain& main, const char* name) {
  auto* item = main.findChild<QAction*>(name);
  if (!item) {
    std::fprintf(stderr, "vantrel-screenshots: no menu item %s\n", name);
    std::exit(1);
  }
  item->trigger();
}

// Runs `open`, which shows a modal window and returns when it has closed;
// once that window is up and painted, hands it to `inside`, then closes it.
void in_modal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
  QWidget* outer = QApplication::activeModalWidget();
  bool seen = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == outer || !w->isVisible()) return;
    poll.stop();
    seen = true;
    settle(300);
    inside(w);
    w->close();
  });
  poll.start();
  open();
  if (!seen) {
    // A disabled menu item, say: the picture would be missing.
    std::fprintf(stderr, "vantrel-screenshots: no window opened\n");
    std::exit(1);
  }
}

void save_modal(const char* name, const std::function<void()>& open) {
  in_modal(open, [name](QWidget* w) { save(name, {w}); });
}

// The list of constants, then each editor kind opened from it.
void constants_tour(vantrel::MDIFormMain& main) {
  in_modal([&] { trigger(main, "mnuModify_const_Item"); },
           [&main](QWidget* dialog) {
             save("constants-list", {dialog});
             auto* list = dialog->findChild<QListWidget*>("List1");
             const vantrel::Definitions& defs = main.context().defs;
             for (const vantrel::EditorKindInfo& kind : vantrel::kEditorKinds) {
               const char* type = kind.keyword;
               int row = 0;
               while (row < defs.function_count && defs.function_types[row] != type) ++row;
               if (row == defs.function_count) {
                 std::fprintf(stderr, "vantrel-screenshots: no %s constant\n", type);
                 std::exit(1);
               }
               const QString name = QString("editor-") + QString(type).toLower();
               // Choosing an entry opens its editor.
               save_modal(qPrintable(name), [&] { list->setCurrentRow(row); });
             }
           });
}

// The value of row `row` of the table in `window`, open for editing.
vantrel::ValueEditor* edit_value(QWidget* window, int row) {
  auto* table = window->findChild<QTableView*>("table");
  const QModelIndex value = table->model()->index(row, vantrel::ConstantsModel::kValue);
  table->setFocus();
  table->setCurrentIndex(value);
  table->edit(value);
  settle(200);
  auto* editor = window->findChild<vantrel::ValueEditor*>();
  if (!editor) {
    std::fprintf(stderr, "vantrel-screenshots: no value editor\n");
    std::exit(1);
  }
  return editor;
}

// The table of all constants, the bits of the first one open for editing
// with one changed.
void all_constants_picture(vantrel::MDIFormMain& main) {
  in_modal([&] { trigger(main, "mnuAll_const_Item"); },
           [](QWidget* window) {
             edit_value(window, 0)->bits[4]->click();
             settle(300);
             save("all-constants", {window});
             // Closing asks what becomes of the change not written: dropped.
             QTimer::singleShot(300, [] {
               if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                 box->button(QMessageBox::Discard)->click();
             });
           });
}

// A constants file opened without a unit, as vantrel --constants-file
// opens it: one value changed in place, not yet saved.
void constants_file_picture(const QString& folder) {
  const QString file = QDir(folder).filePath("VTR-PUMP-site-A.cst");
  QFile::copy(QDir(QString::fromStdString(vantrel::program().app_dir)).filePath("VTR-PUMP.cst"),
              file);
  std::string error;
  auto window = vantrel::open_constants_file_window(QFile::encodeName(file).toStdString(),
                                                    vantrel::program(), error);
  if (!window) {
    std::fprintf(stderr, "vantrel-screenshots: %s\n", error.c_str());
    std::exit(1);
  }
  window->show();
  settle(300);
  vantrel::ValueEditor* editor = edit_value(window.get(), 4);  // Start delay
  if (!editor->number) {
    std::fprintf(stderr, "vantrel-screenshots: no number to edit\n");
    std::exit(1);
  }
  editor->number->setValue(25);
  auto* table = window->findChild<QTableView*>("table");
  table->setCurrentIndex(table->model()->index(5, 0));
  settle(300);
  // The virtual display has no window manager to draw the title bar, and
  // the title (the file's name) is what this picture shows: drawn above it.
  const QPixmap body = window->grab();
  QPixmap picture(body.width(), body.height() + 30);
  picture.fill(QColor(0xd6, 0xd6, 0xd6));
  QPainter painter(&picture);
  painter.drawText(QRect(0, 0, body.width(), 30), Qt::AlignCenter,
                   window->windowTitle().replace("[*]", window->isWindowModified() ? "*" : ""));
  painter.drawPixmap(0, 30, body);
  painter.end();
  const QString out = g_out.filePath("all-constants-file.png");
  if (!picture.save(out, "PNG")) {
    std::fprintf(stderr, "vantrel-screenshots: cannot write %s\n", qPrintable(out));
    std::exit(1);
  }
}

QWidget* top_level(const char* object_name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == object_name && w->isVisible()) return w;
  std::fprintf(stderr, "vantrel-screenshots: no window %s\n", object_name);
  std::exit(1);
}

// Constants changed by their editors and a byte no constant holds; the file
// reviewed against the unit, one constant unchecked, then loaded; the file
// loaded back whole (the net takes a backup first), then the record.
void record_tour(vantrel::MDIFormMain& main) {
  // A bit switch, and a picture choice's byte as an unprogrammed unit holds
  // it: the review opens wide enough for their values.
  for (const auto& [address, value] :
       {std::pair<int, int>{256, 0x01}, {257, 0x85}, {259, 0x07}, {260, 0xFF}, {270, 0x42}})
    main.context().write_byte(static_cast<int16_t>(address), static_cast<uint8_t>(value),
                              vantrel::connection());
  in_modal([&] { trigger(main, "mnuCompare_const_Item"); },
           [](QWidget* window) {
             auto* table = window->findChild<QTableWidget*>("differences");
             table->item(1, vantrel::CompareWindow::kConstant)->setCheckState(Qt::Unchecked);
             table->setCurrentCell(1, vantrel::CompareWindow::kConstant);
             settle(200);
             save("compare-with-file", {window});
             window->findChild<QPushButton*>("load_button")->click();
             top_level("FrmLoadPgm")->close();
             window->activateWindow();
             settle(300);
             save("review-loaded", {window});
           });
  trigger(main, "mnuLoad_const_Item");
  settle(300);
  top_level("FrmLoadPgm")->close();
  // The team's server named once the tour's operations are done: their rows
  // wait for the next push, as on a laptop at a customer's site.
  std::string refused;
  if (!vantrel::set_record_server("host=db.example.com dbname=vantrel user=a.berg", refused)) {
    std::fprintf(stderr, "vantrel-screenshots: %s\n", refused.c_str());
    std::exit(1);
  }
  trigger(main, "mnuService_record_Item");
  QWidget* record = top_level("ServiceRecordWindow");
  record->findChild<QTableView*>("table")->selectRow(0);
  // A note on the load, as a person adds one.
  record->findChild<QLineEdit*>("note_field")->setText("Customer asked for the file's tuning.");
  record->findChild<QPushButton*>("add_note_button")->click();
  settle(500);
  save("service-record", {record});
}

void tour(vantrel::MDIFormMain& main) {
  settle(500);
  trigger(main, "mnuLoadItem");
  settle(500);
  save("main-window-load", {&main, top_level("FrmLoadPgm")});
  top_level("FrmLoadPgm")->close();

  constants_tour(main);
  all_constants_picture(main);
  save_modal("version", [&] { trigger(main, "mnuVersionItem"); });

  main.show_test_panel();
  QWidget* panel = top_level("frmMain");
  settle(500);
  for (QPushButton* b : panel->findChildren<QPushButton*>())
    if (b->text().remove('&') == "Update") b->click();
  settle(500);
  save("test-panel", {panel});
  panel->hide();

  record_tour(main);
  constants_file_picture(QFile::decodeName(qgetenv("VANTREL_DATA_DIR")));
}

// The sample's HEX image, or its constants file.
QString sample_file(QWidget*, vantrel::FileDialogKind, const QString& directory,
                    const QString& filter) {
  return QDir(directory).filePath(filter.contains("*.cst") ? "VTR-PUMP.cst" : "VTR-PUMP.hex");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantrel-screenshots OUT_DIR\n");
    return 2;
  }
  g_out = QDir(QString::fromLocal8Bit(argv[1]));
  QApplication::setApplicationName("Vantrel");
  QApplication::setWindowIcon(vantrel::program_icon());
  vantrel::install_gui_handlers();
  vantrel::set_transfer_file_dialog(sample_file);
  // Every operation of the tour is recorded, with settings and a data folder
  // of the tour's own: the user's stay as they are.
  QTemporaryDir scratch;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath("config"));
  qputenv("VANTREL_DATA_DIR", QFile::encodeName(scratch.filePath("data")));
  vantrel::set_record_enabled(true);
  qunsetenv("VANTREL_OPERATOR");
  vantrel::set_record_operator("A. Berg");

  // A window that never comes must not hang the script.
  QTimer::singleShot(120000, [] {
    std::fprintf(stderr, "vantrel-screenshots: timed out\n");
    std::_Exit(1);
  });
  vantrel::bind_usb_driver(vantrel::default_usb_library());
  auto main_window = vantrel::start_program(vantrel::program_dir());
  QTimer::singleShot(0, [&] {
    tour(*main_window);
    QApplication::exit(0);
  });
  return app.exec();
}
