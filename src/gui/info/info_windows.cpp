/*
 * Builds three modal dialogs and the functions that run them. The version and error code windows
 * read the unit in their constructors, so their contents are a snapshot taken before the window
 * appears; the about window needs no connection. Children are laid out in twips, and the font is
 * fitted only once they all exist.
 */
#include "gui/info/info_windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/comm/commands.h"
#include "core/info/device_info.h"
#include "gui/info/info_forms.h"
#include "gui/widgets/form_fit.h"
#include "gui/widgets/program_icon.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/shown_text.h"
#include "gui/widgets/twips.h"
#include "version.h"

namespace vantrel {
namespace {

// Text from the unit in a locked box, shown from its start.
void show_device_text(QLineEdit* box, const std::string& text) {
  box->setText(from_cp1252(text));
  // setText leaves the cursor at the end, which would scroll a text longer than the box to its
  // tail.
  box->setCursorPosition(0);
}

// The rectangle only carries left, top, width and height in twips; it is not in pixels until place
// has used it.
QLabel* make_label(QWidget* parent, const char* name, const QString& caption, QRect twips) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  // Left to itself, QLabel guesses the format and would render a caption that looks like markup as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  place(label, twips.x(), twips.y(), twips.width(), twips.height());
  return label;
}

QLineEdit* make_locked_box(QWidget* parent, const char* name, QRect twips) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // Read-only rather than disabled, so the text can still be selected and copied.
  box->setReadOnly(true);
  place(box, twips.x(), twips.y(), twips.width(), twips.height());
  return box;
}

QPoint twips_point(int x, int y) {
  return QPoint(twips_x(x), twips_y(y));
}

// Window sizes are the client area's, as for the main window; the place is
// the window's on the screen.
void size_and_place(QWidget* w, int left, int top, int width, int height) {
  w->resize(twips_x(width), twips_y(height));
  w->move(twips_x(left), twips_y(top));
}

}  // namespace

// CustomizeWindowHint turns off the default title bar hints, so only the title and the close
// button listed here are asked for.
FrmVersion::FrmVersion(Connection& conn, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("frmVersion");
  setWindowTitle("Program Version Information");
  size_and_place(this, 4635, 4065, 6030, 3675);
  Label2 = make_label(this, "Label2", "Vantrel Monitor Version", {360, 720, 1935, 255});
  BL_Version = make_locked_box(this, "BL_Version", {2520, 720, 1695, 285});
  Label1 = make_label(this, "Label1", "Application Version", {360, 1680, 1695, 255});
  APP_Version = make_locked_box(this, "APP_Version", {2520, 1680, 1695, 285});
  Label3 = make_label(this, "Label3", "Unit Serial Number", {360, 2640, 1695, 255});
  SN_Version = make_locked_box(this, "SN_Version", {2520, 2640, 1695, 285});

  const VersionInfo info = read_version_info(conn);
  show_device_text(BL_Version, info.monitor_version);
  show_device_text(APP_Version, info.application);
  // An application text reported as not valid is still shown, but in red.
  if (!info.application_valid) {
    // Starting from the box's own palette keeps its other colours.
    QPalette red = APP_Version->palette();
    red.setColor(QPalette::Text, QColor(255, 0, 0));
    APP_Version->setPalette(red);
  }
  show_device_text(SN_Version, info.serial_number);
  fit_font(this);
}

FrmErrorCode::FrmErrorCode(Connection& conn, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmErrorCode");
  setWindowTitle("Error Code");
  size_and_place(this, 4305, 4395, 6945, 2385);
  // The order matters: the byte selects the text, and the label is created with that text and not
  // updated later.
  error_code_ = read_eeprom_byte(kErrorCodeAddress, conn);
  error_text_ = error_code_text(error_code_);
  Label1 = make_label(this, "Label1", QString::fromStdString(error_text_), {240, 960, 6495, 255});
  fit_font(this);
}

FrmAbout::FrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmAbout");
  setWindowTitle(QString("About ") + kProgramTitle);
  size_and_place(this, 4965, 4380, 5730, 3555);
  // Locks the size just set, so it has to follow size_and_place.
  setFixedSize(size());

  picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  // The 32 here matches the QSize(32, 32) of the geometry below; change both together, or the icon
  // is cut or padded.
  picIcon->setPixmap(program_icon_pixmap(32));
  // Sizes itself to its picture.
  picIcon->setGeometry(QRect(twips_rect(240, 120, 540, 540).topLeft(), QSize(32, 32)));

  // WindowText is the role a label draws its text with. Title and description get this palette;
  // the version line keeps the dialog's colour.
  QPalette black_text = palette();
  black_text.setColor(QPalette::WindowText, Qt::black);
  lblTitle = make_label(this, "lblTitle", kProgramTitle, {1050, 240, 3885, 480});
  lblTitle->setPalette(black_text);
  lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblVersion = make_label(this, "lblVersion", QString::fromStdString(program_version_line()),
                          {1050, 780, 3885, 225});
  lblDescription =
      make_label(this, "lblDescription", kProgramDescription, {1050, 1125, 3885, 1170});
  lblDescription->setPalette(black_text);
  lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Without wrapping, a description wider than its box would be cut off at the edge.
  lblDescription->setWordWrap(true);

  // The white line starts 15 twips to the right of the grey one and 15 below it, and both end at
  // the same x.
  Line1_1 =
      new LineShape(this, twips_point(90, 2445), twips_point(5654, 2445), QColor(128, 128, 128));
  Line1_1->setObjectName("Line1_1");
  Line1_0 = new LineShape(this, twips_point(105, 2460), twips_point(5654, 2460), Qt::white, 2);
  Line1_0->setObjectName("Line1_0");

  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  place(cmdOK, 4245, 2625, 1260, 345);
  // Default button for Enter; QDialog already closes on Esc.
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  // accept() ends the exec() in show_frm_about.
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  fit_font(this);
  // Derived after fit_font, so the title scales from the dialog's font as it then stands: 8 points
  // would give 12, bold.
  QFont title_font = font();
  title_font.setPointSizeF(title_font.pointSizeF() * 1.5);
  title_font.setBold(true);
  lblTitle->setFont(title_font);
}

// Blocks until the window is closed; the dialog is destroyed on return, so conn has to last only
// for this call.
void show_frm_version(QWidget* parent, Connection& conn) {
  FrmVersion window(conn, parent);
  window.exec();
}

void show_frm_error_code(QWidget* parent, Connection& conn) {
  FrmErrorCode window(conn, parent);
  window.exec();
}

void show_frm_about(QWidget* parent) {
  FrmAbout window(parent);
  window.exec();
}

}  // namespace vantrel
