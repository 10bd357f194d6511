#include "gui/main/mdi_form_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>

#include "core/testpanel/panel_core.h"
#include "gui/constants/all_constants_window.h"
#include "gui/definitions/definition_windows.h"
#include "gui/info/info_windows.h"
#include "gui/main/transfer_menu.h"
#include "gui/main/unit_chooser_window.h"
#include "gui/record/net_operations.h"
#include "gui/record/service_record_window.h"
#include "gui/testpanel/frm_main.h"
#include "gui/widgets/shown_text.h"
#include "gui/widgets/twips.h"
#include "version.h"

namespace vantrel {
namespace {

QAction* add_item(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}

QMenu* add_menu(QMenuBar* bar, const char* name, const char* caption) {
  QMenu* m = bar->addMenu(caption);
  m->setObjectName(name);
  return m;
}

// Marks the recent files' entries (and their separator), which the menu
// drops before it lists them again.
constexpr const char* kRecentEntry = "recentEntry";

// A file's name as a menu entry shows it: the name is the file system's,
// so an ampersand is a character, not an access key, and control
// characters show as such.
QString entry_name(const QString& file) {
  return controls_replaced(QFileInfo(file).fileName()).replace('&', "&&");
}

}  // namespace

MDIFormMain::MDIFormMain(QWidget* parent)
    : QMainWindow(parent), conn_(connection()), defs_(definitions()), prog_(program()) {
  setObjectName("MDIFormMain");
  setWindowTitle(kProgramTitle);
  mdi_area_ = new QMdiArea(this);
  mdi_area_->setBackground(QColor(0xFF, 0xFF, 0xFF));
  setCentralWidget(mdi_area_);
  // A HEX or constants file dropped anywhere on the window.
  setAcceptDrops(true);
  create_menus();
  connect_menus();
  update_menus();
  move(twips_x(3225), twips_y(3030));
  resize(twips_x(8955), twips_y(5760) + menuBar()->sizeHint().height());
}

void MDIFormMain::create_menus() {
  QMenuBar* bar = menuBar();
  mnuFile = add_menu(bar, "mnuFile", "&File");
  mnuCloseItem = add_item(mnuFile, "mnuCloseItem", "Close");
  mnuProgram = add_menu(bar, "mnuProgram", "&Program");
  mnuLoadItem = add_item(mnuProgram, "mnuLoadItem", "Load");
  mnuVersionItem = add_item(mnuProgram, "mnuVersionItem", "Version");
  mnuConstants = add_menu(bar, "mnuConstants", "&Constants");
  mnuModify_const_Item = add_item(mnuConstants, "mnuModify_const_Item", "Modify");
  mnuAll_const_Item = add_item(mnuConstants, "mnuAll_const_Item", "All Constants…");
  mnuLoad_const_Item = add_item(mnuConstants, "mnuLoad_const_Item", "Load");
  mnuSave_const_Item = add_item(mnuConstants, "mnuSave_const_Item", "Save");
  mnuCompare_const_Item = add_item(mnuConstants, "mnuCompare_const_Item", "Compare with File…");
  mnuVersion_const_Item = add_item(mnuConstants, "mnuVersion_const_Item", "Version");
  mnuTools = add_menu(bar, "mnuTools", "&Tools");
  mnuView_error_Item = add_item(mnuTools, "mnuView_error_Item", "View Error");
  mnuService_record_Item = add_item(mnuTools, "mnuService_record_Item", "Service Record…");
  // About is a top-level item with no submenu.
  mnuAbout = bar->addAction("&About");
  mnuAbout->setObjectName("mnuAbout");
}

void MDIFormMain::connect_menus() {
  connect(mnuCloseItem, &QAction::triggered, this, &QWidget::close);
  connect(mnuLoadItem, &QAction::triggered, this, [this] { load_firmware_from_menu(*this); });
  connect(mnuVersionItem, &QAction::triggered, this, [this] { show_frm_version(this, conn_); });
  connect(mnuModify_const_Item, &QAction::triggered, this,
          [this] { show_const_dialog(this, context()); });
  connect(mnuAll_const_Item, &QAction::triggered, this,
          [this] { show_all_constants(this, context()); });
  connect(mnuLoad_const_Item, &QAction::triggered, this,
          [this] { load_constants_from_menu(*this); });
  connect(mnuSave_const_Item, &QAction::triggered, this,
          [this] { save_constants_from_menu(*this); });
  connect(mnuCompare_const_Item, &QAction::triggered, this,
          [this] { compare_constants_from_menu(*this); });
  connect(mnuVersion_const_Item, &QAction::triggered, this,
          [this] { show_frm_const_version(this, defs_); });
  connect(mnuView_error_Item, &QAction::triggered, this,
          [this] { show_frm_error_code(this, conn_); });
  connect(mnuService_record_Item, &QAction::triggered, this, [this] {
    show_service_record(
        [this](const std::filesystem::path& path) { load_constants_into_unit(*this, path); },
        [this](const std::filesystem::path& path, QWidget* parent) {
          review_constants_file(*this, path, parent);
        });
  });
  connect(mnuAbout, &QAction::triggered, this, [this] { show_frm_about(this); });
  connect(mnuProgram, &QMenu::aboutToShow, this,
          [this] { show_recent_files(mnuProgram, TransferFileKind::hex); });
  connect(mnuConstants, &QMenu::aboutToShow, this,
          [this] { show_recent_files(mnuConstants, TransferFileKind::constants); });
}

void MDIFormMain::show_recent_files(QMenu* menu, TransferFileKind kind) {
  for (QAction* a : menu->actions()) {
    if (!a->property(kRecentEntry).toBool()) continue;
    menu->removeAction(a);
    a->deleteLater();
  }
  const QStringList files = recent_files(kind);
  if (files.isEmpty()) return;
  menu->addSeparator()->setProperty(kRecentEntry, true);
  menu->setToolTipsVisible(true);
  const char* prefix = kind == TransferFileKind::hex ? "mnuRecent_hex_" : "mnuRecent_const_";
  for (qsizetype i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    QAction* a = menu->addAction(QString("&%1 %2").arg(i + 1).arg(entry_name(file)));
    a->setObjectName(prefix + QString::number(i + 1));
    a->setProperty(kRecentEntry, true);
    a->setToolTip(QDir::toNativeSeparators(file));
    connect(a, &QAction::triggered, this,
            [this, kind, file] { load_recent_file(*this, kind, file); });
  }
}

// The one place that decides which menus are offered.
void MDIFormMain::update_menus() {
  mnuConstants->setEnabled(defs_.constants_enabled);
  mnuConstants->menuAction()->setEnabled(defs_.constants_enabled);
}

void MDIFormMain::init_menus() {
  // Offered again only once the new definitions could be read; a message
  // about them shows with the menu already off.
  defs_.constants_enabled = false;
  update_menus();
  read_unit_definitions(conn_, prog_, defs_);
  update_menus();
}

UnitContext MDIFormMain::context() const {
  return {conn_, defs_, prog_, write_constant_byte};
}

void MDIFormMain::show_test_panel() {
  show_frm_main(conn_, test_panel_state());
}

std::unique_ptr<MDIFormMain> start_program(const std::string& app_dir) {
  // Several units attached: the user says which one, before any window.
  start_up(program(), connection(), app_dir, -1, choose_unit_at_start_up);
  auto window = std::make_unique<MDIFormMain>();
  window->show();
  window->init_menus();
  return window;
}

void MDIFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MDIFormMain::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // After the drop has ended: the program the file came from would wait
  // for the whole load (and the question before it) otherwise.
  QTimer::singleShot(0, this,
                     [this, urls = event->mimeData()->urls()] { load_dropped_files(*this, urls); });
}

void MDIFormMain::closeEvent(QCloseEvent* event) {
  // File > Close and the close box alike: close the unit and end the
  // program, with every other window and without asking.
  conn_.close_device();
  event->accept();
  QApplication::closeAllWindows();
  QApplication::quit();
}

}  // namespace vantrel
