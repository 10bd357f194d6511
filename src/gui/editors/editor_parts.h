#pragma once

#include <QFrame>
#include <QScrollBar>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/comm/connection.h"
#include "core/editing/signed_constant.h"

class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace vantrel {

// What the four editor windows have in common: the window's frame, the
// Default and Write buttons, the red reminder and captions from the
// definitions file.

// How Write puts a byte into the unit: write_eeprom_byte, unless the program
// installs another way (its safety net records every byte written).
// Returns the byte read back after the write when the writer read it.
using EditorByteWriter = std::optional<uint8_t> (*)(int16_t address, uint8_t value,
                                                    Connection& conn);
void set_editor_byte_writer(EditorByteWriter writer);  // nullptr: write_eeprom_byte
std::optional<uint8_t> write_editor_byte(int16_t address, uint8_t value, Connection& conn);
// How many bytes write_editor_byte has written so far: whoever opens an
// editor tells by it whether the editor's Write was used.
std::uint64_t editor_bytes_written();

// A fixed-size dialog with a close box only.
void make_editor_window(QDialog* dialog, const char* name);
// A caption from the definitions file (Windows-1252).
QString caption(const std::string& text);
// A push button that Enter does not press: nothing is written by accident.
QPushButton* make_button(QWidget* parent, const char* name, const char* text);
// The red "not written yet" label, hidden until something changes.
QLabel* make_reminder_label(QWidget* parent, const char* name);
// A label for a caption from the definitions file, shown as plain text.
QLabel* make_label(QWidget* parent, const char* name);
// Whether a label's text can be read whole in its box.
bool caption_fits(const QLabel* label);
// A caption its box would cut shrinks its font, half a point at a time and
// not below kSmallestCaption points, until it fits. One that does not fit
// even then shows as much of its start as fits, marked "…", and the whole
// text as its tool tip.
constexpr double kSmallestCaption = 7.0;
void fit_caption(QLabel* label);
// The width a frame needs to show its title whole.
int title_width(const QGroupBox* frame);
// A frame title wider than its frame is shortened the same way.
void fit_title(QGroupBox* frame);
// An option button without text, the round button alone.
QRadioButton* make_option(QWidget* parent, const char* name);
// A horizontal line across a frame.
QFrame* make_line(QWidget* parent, const char* name);

// A small square that shows a colour and reports clicks, and Space when it
// has the focus.
class ClickBox : public QFrame {
  Q_OBJECT
 public:
  explicit ClickBox(QWidget* parent);
  void set_colour(const QColor& colour);
  QColor colour() const;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// The slider of a signed constant byte and the box showing its value, as the
// two slider editors run them.

// A horizontal scroll bar used as a slider; it shows when it has the focus.
class SliderBar : public QScrollBar {
  Q_OBJECT
 public:
  SliderBar(QWidget* parent, const char* name);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Steps of 1 for arrows and page clicks; `moved` runs on every value change
// (the program's too) and while the thumb is dragged.
void connect_slider(QScrollBar* bar, std::function<void(int)> moved);
// The minimum is set first, so moving the slider into range may run `moved`.
void set_slider_limits(QScrollBar* bar, SliderLimits limits);
// Slider handling: the shown position becomes the value byte.
void slider_moved(int position, uint8_t& const_value, QLineEdit* text, QLabel* reminder);
// Shows const_value on the slider and in the text box. A value outside the
// limits is reported and replaced, in the window only, by the default; returns
// true then, with the reminder shown.
bool show_signed_value(uint8_t& const_value, uint8_t default_value, QScrollBar* bar,
                       QLineEdit* text, QLabel* reminder);

}  // namespace vantrel
