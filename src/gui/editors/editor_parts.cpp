/*
 * Supplies the pieces that the constant editors share: captions and titles fitted to their space,
 * coloured boxes that act as buttons, and the slider and two-setting groups. Each group creates
 * its controls as children of the frame it is given and reports changes through a callback,
 * whether the user or the program made them. Fitting measures the widget as it stands, so it must
 * be placed first. The tool tip keeps the whole text of a shortened caption or title, and the next
 * fit starts from it.
 */
#include "gui/editors/editor_parts.h"

#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

// Marks a caption shown shortened.
const QChar kShortened(0x2026);

// A ring in the highlight colour, seen on black and on button face alike.
void draw_focus_ring(QWidget* w) {
  QPainter painter(w);
  painter.setPen(QPen(w->palette().color(QPalette::Highlight), 2));
  // The pen is 2 wide and centred on the outline, so the rectangle is drawn in by 1 to keep the
  // ring from being clipped at the edges.
  painter.drawRect(w->rect().adjusted(1, 1, -1, -1));
}

}  // namespace

void make_editor_window(QDialog* dialog, const char* name) {
  dialog->setObjectName(name);
  // CustomizeWindowHint turns off the default title bar hints, so just the ones listed here apply.
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

QLabel* make_reminder_label(QWidget* parent, const char* name) {
  QLabel* label = make_label(parent, name);
  label->setText("Click on the \"Write\" button to update the data.");
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label->setPalette(p);
  label->setVisible(false);
  return label;
}

QLabel* make_label(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Captions come from the definitions file: text, never markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Measures with the label's current font and size, so the answer changes after either does.
bool caption_fits(const QLabel* label) {
  const QRect box = label->contentsRect();
  const QFontMetrics m(label->font());
  if (!label->wordWrap())
    return m.horizontalAdvance(label->text()) <= box.width() && m.height() <= box.height();
  // Wrapping breaks between words only: a word wider than the box is cut.
  for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (m.horizontalAdvance(word) > box.width()) return false;
  return label->heightForWidth(label->width()) <= label->height();
}

// Shrinks the font first and cuts the text only if the smallest size is still too wide or too
// high. The smaller font stays on the label, so a later fit starts from it. When new text is set
// on a shortened label, its tool tip must be cleared first, or the old text comes back.
void fit_caption(QLabel* label) {
  // A caption shortened before is fitted again from its whole text.
  const QString whole = label->toolTip().isEmpty() ? label->text() : label->toolTip();
  label->setText(whole);
  label->setToolTip(QString());
  QFont font = label->font();
  while (!caption_fits(label) && font.pointSizeF() > kSmallestCaption) {
    // The maximum keeps the last half-point step from passing the limit: with a limit of 7, a size
    // of 7.25 goes to 7, not 6.75.
    font.setPointSizeF(std::max(kSmallestCaption, font.pointSizeF() - 0.5));
    label->setFont(font);
  }
  if (caption_fits(label)) return;
  // The longest start that fits with the mark after it.
  int fits = 0;
  int cut = static_cast<int>(whole.size());
  // A binary search in which `fits` is the longest start found to fit and `cut` the shortest taken
  // as too long. If 6 of 10 characters fit, it tries 5, 7 and 6 and stops with `fits` at 6 and
  // `cut` at 7.
  while (fits + 1 < cut) {
    const int n = (fits + cut) / 2;
    label->setText(whole.left(n) + kShortened);
    (caption_fits(label) ? fits : cut) = n;
  }
  // The last length tried may have been too long, so the text is set again from `fits`. If no
  // character fits, the mark stands alone.
  label->setText(whole.left(fits) + kShortened);
  label->setToolTip(whole);
}

int title_width(const QGroupBox* frame) {
  const QFontMetrics m(frame->font());
  return m.horizontalAdvance(frame->title()) + 2 * m.averageCharWidth();
}

// Keeps the font and only elides. The text gets the width less the same two average characters
// that title_width() adds: a frame 100 wide with an average of 6 leaves 88.
void fit_title(QGroupBox* frame) {
  const QString whole = frame->toolTip().isEmpty() ? frame->title() : frame->toolTip();
  frame->setTitle(whole);
  frame->setToolTip(QString());
  if (title_width(frame) <= frame->width()) return;
  const QFontMetrics m(frame->font());
  frame->setTitle(m.elidedText(whole, Qt::ElideRight, frame->width() - 2 * m.averageCharWidth()));
  frame->setToolTip(whole);
}

QRadioButton* make_option(QWidget* parent, const char* name) {
  auto* option = new QRadioButton(parent);
  option->setObjectName(name);
  return option;
}

QFrame* make_line(QWidget* parent, const char* name) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

ClickBox::ClickBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  // Without this the Window colour that set_colour() changes would not be painted.
  setAutoFillBackground(true);
  // Reached by Tab and worked by Space, as a button is.
  setFocusPolicy(Qt::StrongFocus);
}

void ClickBox::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is left out so that holding Space down clicks once.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    emit clicked();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

void ClickBox::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (hasFocus()) draw_focus_ring(this);
}

void ClickBox::set_colour(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, colour);
  setPalette(p);
}

QColor ClickBox::colour() const {
  return palette().color(QPalette::Window);
}

void ClickBox::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the box does not click, so a press can be taken back by dragging off it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QFrame::mouseReleaseEvent(event);
}

SliderBar::SliderBar(QWidget* parent, const char* name) : QScrollBar(Qt::Horizontal, parent) {
  setObjectName(name);
}

void SliderBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  // The style draws no focus mark on a scroll bar; a keyboard user needs one.
  if (hasFocus()) draw_focus_ring(this);
}

SliderPart::SliderPart(QWidget* frame, std::function<void(int)> moved)
    : Text1(new QLineEdit(frame)),
      HScroll1(new SliderBar(frame, "HScroll1")),
      moved_(std::move(moved)) {
  Text1->setObjectName("Text1");
  Text1->setReadOnly(true);
  // In the Tab order, and the arrow keys move it, also after a click on it.
  HScroll1->setFocusPolicy(Qt::StrongFocus);
  // A scroll bar steps backwards on Right by default; this one is a slider.
  HScroll1->setInvertedControls(false);
  HScroll1->setSingleStep(1);
  HScroll1->setPageStep(1);
  // The handlers capture this object's address, so it must not be copied or moved while the scroll
  // bar can still emit.
  QObject::connect(HScroll1, &QScrollBar::valueChanged, HScroll1,
                   [this](int position) { this->moved(position); });
  // During a drag with tracking on, Qt's default, both signals can report the same position, so
  // the callback must accept repeats.
  QObject::connect(HScroll1, &QScrollBar::sliderMoved, HScroll1,
                   [this](int position) { this->moved(position); });
}

void SliderPart::place(int left, int top, int width) {
  // The qualifier reaches the free function, which this method's own name hides.
  vantrel::place(Text1, left, top, 975, 315);
  vantrel::place(HScroll1, left, top + 420, width, 255);
}

void SliderPart::set_limits(SliderLimits limits) {
  // Qt moves a value outside the new range to its nearest end and emits valueChanged, so the
  // callback may run here: a bar at 0 given a minimum of 10 reports 10.
  HScroll1->setMinimum(limits.minimum);
  HScroll1->setMaximum(limits.maximum);
}

void SliderPart::show(int position) {
  // A changed value runs the callback as a user's move does; an unchanged one emits nothing, which
  // is why the text is also set below. The position should lie within the limits, since the bar
  // clamps it but the text does not.
  HScroll1->setValue(position);
  Text1->setText(QString::number(position));
}

void SliderPart::set_enabled(bool enabled) {
  Text1->setEnabled(enabled);
  HScroll1->setEnabled(enabled);
}

void SliderPart::moved(int position) {
  Text1->setText(QString::number(position));
  moved_(position);
}

SettingsPart::SettingsPart(QWidget* frame, std::function<void(bool)> chosen)
    : Label1(make_label(frame, "Label1")),
      Option1(make_option(frame, "Option1")),
      Label2(make_label(frame, "Label2")),
      Line1(make_line(frame, "Line1")),
      Label3(make_label(frame, "Label3")),
      Option2(make_option(frame, "Option2")),
      Label4(make_label(frame, "Label4")),
      Line2(make_line(frame, "Line2")) {
  // The labels get their final boxes here because set_captions() fits texts to them; the options
  // and lines depend on the frame width and wait for arrange().
  vantrel::place(Label1, 240, 300, 4815, 255);
  vantrel::place(Label2, 240, 600, 4815, 255);
  vantrel::place(Label3, 240, 1140, 4815, 255);
  vantrel::place(Label4, 240, 1440, 4815, 255);
  for (QLabel* label : {Label1, Label2, Label3, Label4}) label->setText(label->objectName());
  // Selecting an option runs its handling, whether the user or the program
  // selects it; re-clicking the selected one changes nothing.
  QObject::connect(Option1, &QRadioButton::toggled, Option1, [chosen](bool on) {
    // The options share a parent, so checking one unchecks the other and both emit toggled. Acting
    // only on the one switched on gives one call per change.
    if (on) chosen(true);
  });
  QObject::connect(Option2, &QRadioButton::toggled, Option2, [chosen](bool on) {
    if (on) chosen(false);
  });
}

// Both lists need at least two entries: index 0 describes the first setting and index 1 the
// second.
void SettingsPart::set_captions(const std::vector<std::string>& first_lines,
                                const std::vector<std::string>& second_lines) {
  Label1->setText(from_cp1252(first_lines[0]));
  Label2->setText(from_cp1252(second_lines[0]));
  Label3->setText(from_cp1252(first_lines[1]));
  Label4->setText(from_cp1252(second_lines[1]));
  for (QLabel* label : {Label1, Label2, Label3, Label4}) fit_caption(label);
}

void SettingsPart::choose(bool first) {
  (first ? Option1 : Option2)->setChecked(true);
}

// Only the labels are greyed; both options stay usable so the user can switch back.
void SettingsPart::set_enabled(bool first) {
  Label1->setEnabled(first);
  Label2->setEnabled(first);
  Label3->setEnabled(!first);
  Label4->setEnabled(!first);
}

// Takes the frame width in pixels and `line2_top` in twips.
void SettingsPart::arrange(int frame_width, int line2_top) {
  // Leaves 240 twips to the right of an option 255 wide: in a frame of 5775 twips the options
  // start at about 5280.
  const int option_left = frame_width - twips_x(240 + 255);
  Option1->setGeometry(option_left, twips_y(300), twips_x(255), twips_y(255));
  Option2->setGeometry(option_left, twips_y(1140), twips_x(255), twips_y(255));
  Line1->setGeometry(twips_x(120), twips_y(930), frame_width - twips_x(240), twips_y(60));
  Line2->setGeometry(twips_x(120), twips_y(line2_top), frame_width - twips_x(240), twips_y(60));
}

}  // namespace vantrel
