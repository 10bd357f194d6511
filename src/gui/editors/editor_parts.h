#pragma once

#include <QFrame>
#include <QScrollBar>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/editing/signed_constant.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/shown_text.h"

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

// A fixed-size dialog with a close box only.
void make_editor_window(QDialog* dialog, const char* name);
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

// A horizontal scroll bar used as a slider; it shows when it has the focus.
class SliderBar : public QScrollBar {
  Q_OBJECT
 public:
  SliderBar(QWidget* parent, const char* name);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The slider of a signed value, HScroll1, and the box Text1 that shows its
// position, as the two slider editors run them.
class SliderPart {
 public:
  // Both in `frame`. `moved` runs on every change of the position (the
  // program's too) and while the thumb is dragged, Text1 showing it.
  SliderPart(QWidget* frame, std::function<void(int)> moved);
  SliderPart(const SliderPart&) = delete;
  SliderPart& operator=(const SliderPart&) = delete;

  // Text1 at `left`, `top` (twips), the slider below it, `width` wide.
  void place(int left, int top, int width);
  // The minimum is set first, so moving the slider into range may run
  // `moved`.
  void set_limits(SliderLimits limits);
  // Moves the slider to `position` (which runs `moved` when it moves) and
  // shows the position in Text1.
  void show(int position);
  void set_enabled(bool enabled);

 private:
  void moved(int position);

  QLineEdit* Text1;
  SliderBar* HScroll1;
  std::function<void(int)> moved_;
};

// The two settings a byte chooses between (D8SL2, D8P1): each has its first
// line with its option (Option1, Option2) at the right end of the row and
// its second line below; Line1 runs between them and Line2 below the second.
class SettingsPart {
 public:
  // All in `frame`. `chosen` runs when an option becomes selected, by the
  // user or the program (true: the first setting); selecting the selected
  // one again runs nothing.
  SettingsPart(QWidget* frame, std::function<void(bool)> chosen);

  // The settings' lines from the definitions, shrunk where they must be.
  void set_captions(const std::vector<std::string>& first_lines,
                    const std::vector<std::string>& second_lines);
  // Selects the setting's option, which runs `chosen` unless it is selected
  // already.
  void choose(bool first);
  // The lines of the setting not chosen are greyed.
  void set_enabled(bool first);
  // The options at the right end of their rows and the lines across a frame
  // `frame_width` pixels wide, Line2 at `line2_top` twips.
  void arrange(int frame_width, int line2_top);

 private:
  QLabel* Label1;
  QRadioButton* Option1;
  QLabel* Label2;
  QFrame* Line1;
  QLabel* Label3;
  QRadioButton* Option2;
  QLabel* Label4;
  QFrame* Line2;
};

}  // namespace vantrel
