#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "core/program/program.h"
#include "gui/main/recent_files.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMdiArea;
class QMenu;

namespace vantrel {

// The program's main window: the menus from which every function starts.
// It works on the program-wide connection, definitions and settings, and
// hands them to the windows it opens.
class MDIFormMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit MDIFormMain(QWidget* parent = nullptr);

  // What the windows it opens work on; a constant byte the user writes goes
  // through the safety net when it is on.
  UnitContext context() const;

  // Asks the unit which application it holds and offers the Constants menu
  // only when that application's definitions could be read.
  void init_menus();
  // The hardware test panel; no menu reaches it, only `vantrel --test-panel`.
  void show_test_panel();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void create_menus();
  void connect_menus();
  void update_menus();
  // The recent files at the end of the Program and Constants menus, as the
  // settings hold them when the menu opens.
  void show_recent_files(QMenu* menu, TransferFileKind kind);

  Connection& conn_;
  Definitions& defs_;
  Program& prog_;
  QMdiArea* mdi_area_;
  QMenu* mnuFile;
  QAction* mnuCloseItem;
  QMenu* mnuProgram;
  QAction* mnuLoadItem;
  QAction* mnuVersionItem;
  QMenu* mnuConstants;
  QAction* mnuModify_const_Item;
  QAction* mnuAll_const_Item;
  QAction* mnuLoad_const_Item;
  QAction* mnuSave_const_Item;
  QAction* mnuCompare_const_Item;
  QAction* mnuVersion_const_Item;
  QMenu* mnuTools;
  QAction* mnuView_error_Item;
  QAction* mnuService_record_Item;
  QAction* mnuAbout;
};

// What creating the main window does: start-up with `app_dir` as the
// program's folder (fatal, before any window exists, when the unit cannot be
// found or opened; with several units attached, it asks which one first),
// then the window shown and its menus set by init_menus.
std::unique_ptr<MDIFormMain> start_program(const std::string& app_dir);

}  // namespace vantrel
