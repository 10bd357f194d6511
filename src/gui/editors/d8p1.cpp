#include "gui/editors/d8p1.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "core/editing/picture_file.h"
#include "core/program/program.h"
#include "gui/editors/editor_parts.h"
#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

// Design sizes, in twips, of the parts around the picture.
constexpr int kFrameLeft = 120;
constexpr int kFrameTop = 60;
constexpr int kMargin = 240;
constexpr int kPictureTop = 2040;
constexpr int kButtonLeft = 4440;
constexpr int kButtonWidth = 1095;
constexpr int kButtonHeight = 375;
constexpr int kTextHeight = 255;
constexpr int kFrameWidth = 5775;
constexpr int kNoteLines = 6;  // at most; a longer note is shortened

// The largest picture shown as it is: a larger one is scaled down to this,
// so the window with its buttons stays on the screen.
QSize largest_picture(const QWidget* window) {
  const QSize screen = window->screen()->availableGeometry().size();
  return {screen.width() / 2, screen.height() * 2 / 5};
}

}  // namespace

D8P1::D8P1(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::picture_choice, context, function, "D8P1", parent),
      Frame1(new QGroupBox("Frame1", this)),
      settings(Frame1, [this](bool first) {
        setting_chosen(first);
        show_setting(first);
      }) {
  setWindowTitle("D8P1");
  Frame1->setObjectName("Frame1");
  Picture1 = make_label(Frame1, "Picture1");
  Label5 = make_label(Frame1, "Label5");
  Label5->setWordWrap(true);
  Label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label5->setText("Label5");
  make_buttons(Frame1, "w_reminder_label");
  arrange();
}

void D8P1::show_definition() {
  const ConstantDefinition& def = definition();
  setWindowTitle(from_cp1252(def.title));
  Frame1->setTitle(from_cp1252(def.frame));
  settings.set_captions(def.captions, def.second_lines);
  Label5->setText(from_cp1252(def.note));
  picture1_file = picture_path(context_.prog.app_dir, def.pictures[0]);
  picture2_file = picture_path(context_.prog.app_dir, def.pictures[1]);
  Label5->setEnabled(true);
}

void D8P1::display_input_data() {
  const bool first = value().first_setting;
  settings.choose(first);
  show_setting(first);
}

void D8P1::show_setting(bool first_setting) {
  settings.set_enabled(first_setting);
  const std::vector<std::string>& names = definition().pictures;
  if (first_setting)
    show_picture(picture1_file, names[0]);
  else
    show_picture(picture2_file, names[1]);
}

// Read from disk every time, so a picture replaced meanwhile shows as it is now.
void D8P1::show_picture(const std::string& path, const std::string& name) {
  std::string bytes;
  QPixmap pixmap;
  Picture1->setToolTip(QString());
  Picture1->setFont(Frame1->font());
  if (read_picture_file(path, bytes) &&
      pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<uint>(bytes.size()))) {
    const QSize largest = largest_picture(this);
    if (pixmap.width() > largest.width() || pixmap.height() > largest.height())
      pixmap = pixmap.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Picture1->setPixmap(pixmap);
  } else {
    Picture1->setText("Picture not found: " + from_cp1252(name));
  }
  arrange();
}

// Places everything below the second setting around the picture, which takes
// the size of its image: the note under it, the buttons right of it, the
// reminder at the bottom; the frame and the window grow to hold them.
void D8P1::arrange() {
  Picture1->adjustSize();
  const QRect design = twips_rect(kMargin, kPictureTop, 0, 0);
  Picture1->move(design.topLeft());
  // The text that stands for a missing picture keeps left of the buttons.
  const int widest_text = twips_x(kButtonLeft - kMargin - 120);
  if (Picture1->pixmap().isNull() && Picture1->width() > widest_text) {
    Picture1->resize(widest_text, Picture1->height());
    fit_caption(Picture1);
  }
  const QRect picture = Picture1->geometry();

  const int button_left = std::max(twips_x(kButtonLeft), picture.right() + 1 + twips_x(kMargin));
  default_button()->setGeometry(button_left, picture.top(), twips_x(kButtonWidth),
                                twips_y(kButtonHeight));
  write_button()->setGeometry(button_left, picture.top() + twips_y(kButtonHeight + 105),
                              twips_x(kButtonWidth), twips_y(kButtonHeight));
  const int frame_width =
      std::max(twips_x(kFrameWidth), default_button()->geometry().right() + 1 + twips_x(kMargin));

  // The note wraps and takes the lines it needs, up to kNoteLines.
  const int note_width = button_left - picture.left() - twips_x(120);
  const int note_height = std::clamp(Label5->heightForWidth(note_width), twips_y(kTextHeight),
                                     kNoteLines * Label5->fontMetrics().lineSpacing());
  Label5->setGeometry(picture.left(), picture.bottom() + 1 + twips_y(60), note_width, note_height);
  fit_caption(Label5);
  const int below = std::max(Label5->geometry().bottom(), write_button()->geometry().bottom()) + 1;
  reminder()->setGeometry(picture.left(), below + twips_y(120), twips_x(4560),
                          twips_y(kTextHeight));
  const int frame_height = reminder()->geometry().bottom() + 1 + twips_y(180);
  settings.arrange(frame_width, 1800);

  Frame1->setGeometry(twips_x(kFrameLeft), twips_y(kFrameTop), frame_width, frame_height);
  fit_title(Frame1);
  setFixedSize(Frame1->geometry().right() + 1 + twips_x(kFrameLeft),
               Frame1->geometry().bottom() + 1 + twips_y(kFrameLeft));
}

}  // namespace vantrel
