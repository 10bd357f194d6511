/*
 * Shows the version and application strings of the definitions in read-only boxes, in a window of
 * fixed size laid out in twips. The constructor fills in everything once and keeps no reference to
 * the definitions, so a later change to them does not appear in an open window.
 */
#include "gui/definitions/frm_const_version.h"

#include <QLabel>
#include <QLineEdit>

#include "core/definitions/const_file.h"
#include "gui/widgets/shown_text.h"
#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

QLineEdit* read_only_box(QWidget* parent, const char* name, const std::string& text) {
  auto* box = new QLineEdit(from_cp1252(text), parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  // Setting the text leaves the cursor at its end, so a long text would show its tail; position 0
  // shows its beginning.
  box->setCursorPosition(0);
  return box;
}

QLabel* label(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

FrmConstVersion::FrmConstVersion(const Definitions& defs, QWidget* parent) : QDialog(parent) {
  setObjectName("frmConstVersion");
  setWindowTitle("Constants File Version Information");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(twips_x(5400), twips_y(1260));

  Label2 = label(this, "Label2", "Constants File Version");
  place(Label2, 240, 300, 2160, 255);
  Const_File_Ver = read_only_box(this, "Const_File_Ver", defs.def_version);
  place(Const_File_Ver, 2520, 240, 2640, 345);
  Label1 = label(this, "Label1", "Application");
  place(Label1, 240, 780, 2160, 255);
  APP_Name = read_only_box(this, "APP_Name", defs.def_application);
  place(APP_Name, 2520, 720, 2640, 345);
}

}  // namespace vantrel
