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

#include "core/comm/commands.h"
#include "core/common/message.h"
#include "core/common/text.h"

namespace vantrel {
namespace {

// Marks a caption shown shortened.
const QChar kShortened(0x2026);

// A ring in the highlight colour, seen on black and on button face alike.
void draw_focus_ring(QWidget* w) {
  QPainter painter(w);
  painter.setPen(QPen(w->palette().color(QPalette::Highlight), 2));
  painter.drawRect(w->rect().adjusted(1, 1, -1, -1));
}

EditorByteWriter g_byte_writer = nullptr;
std::uint64_t g_bytes_written = 0;

}  // namespace

void set_editor_byte_writer(EditorByteWriter writer) {
  g_byte_writer = writer;
}

std::optional<uint8_t> write_editor_byte(int16_t address, uint8_t value, Connection& conn) {
  ++g_bytes_written;
  if (g_byte_writer) return g_byte_writer(address, value, conn);
  write_eeprom_byte(address, value, conn);
  return std::nullopt;
}

std::uint64_t editor_bytes_written() {
  return g_bytes_written;
}

void make_editor_window(QDialog* dialog, const char* name) {
  dialog->setObjectName(name);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

QString caption(const std::string& text) {
  return QString::fromStdString(cp1252_to_utf8(text));
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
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

void fit_caption(QLabel* label) {
  // A caption shortened before is fitted again from its whole text.
  const QString whole = label->toolTip().isEmpty() ? label->text() : label->toolTip();
  label->setText(whole);
  label->setToolTip(QString());
  QFont font = label->font();
  while (!caption_fits(label) && font.pointSizeF() > kSmallestCaption) {
    font.setPointSizeF(std::max(kSmallestCaption, font.pointSizeF() - 0.5));
    label->setFont(font);
  }
  if (caption_fits(label)) return;
  // The longest start that fits with the mark after it.
  int fits = 0;
  int cut = static_cast<int>(whole.size());
  while (fits + 1 < cut) {
    const int n = (fits + cut) / 2;
    label->setText(whole.left(n) + kShortened);
    (caption_fits(label) ? fits : cut) = n;
  }
  label->setText(whole.left(fits) + kShortened);
  label->setToolTip(whole);
}

int title_width(const QGroupBox* frame) {
  const QFontMetrics m(frame->font());
  return m.horizontalAdvance(frame->title()) + 2 * m.averageCharWidth();
}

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
  setAutoFillBackground(true);
  // Reached by Tab and worked by Space, as a button is.
  setFocusPolicy(Qt::StrongFocus);
}

void ClickBox::keyPressEvent(QKeyEvent* event) {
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

void connect_slider(QScrollBar* bar, std::function<void(int)> moved) {
  // In the Tab order, and the arrow keys move it, also after a click on it.
  bar->setFocusPolicy(Qt::StrongFocus);
  // A scroll bar steps backwards on Right by default; this one is a slider.
  bar->setInvertedControls(false);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  QObject::connect(bar, &QScrollBar::valueChanged, bar, moved);
  QObject::connect(bar, &QScrollBar::sliderMoved, bar, moved);
}

void set_slider_limits(QScrollBar* bar, SliderLimits limits) {
  bar->setMinimum(limits.minimum);
  bar->setMaximum(limits.maximum);
}

void slider_moved(int position, uint8_t& const_value, QLineEdit* text, QLabel* reminder) {
  reminder->setVisible(true);
  const_value = encode_signed_constant(position);
  text->setText(QString::number(position));
}

bool show_signed_value(uint8_t& const_value, uint8_t default_value, QScrollBar* bar,
                       QLineEdit* text, QLabel* reminder) {
  const ShownValue shown =
      shown_value(const_value, default_value, {bar->minimum(), bar->maximum()});
  if (shown.out_of_range) {
    show_message(kOutOfRangeMessage);
    reminder->setVisible(true);
  }
  const_value = shown.byte;
  // Moving the slider runs the slider handling, which encodes the position
  // again (0x80 becomes 0x00); a slider already in place keeps the byte.
  bar->setValue(shown.position);
  text->setText(QString::number(shown.position));
  return shown.out_of_range;
}

}  // namespace vantrel
