#include "gui/widgets/twips.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vantrel {
namespace {
double dpi_x() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchX() : 96.0;
}
double dpi_y() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() : 96.0;
}

// The frame a window manager usually adds: borders and a title bar.
constexpr QMargins kUsualFrame(8, 32, 8, 8);

// The window's frame, at least a usual one: before a window is first
// mapped its frame is not known yet (none, or a platform's token one).
QMargins frame_margins(const QWidget* w) {
  const QRect f = w->frameGeometry();
  const QRect g = w->geometry();
  const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                   f.bottom() - g.bottom());
  if (w->windowFlags().testFlag(Qt::FramelessWindowHint)) return m;
  return QMargins(std::max(m.left(), kUsualFrame.left()), std::max(m.top(), kUsualFrame.top()),
                  std::max(m.right(), kUsualFrame.right()),
                  std::max(m.bottom(), kUsualFrame.bottom()));
}

// The screen a window opens on: where the program placed it, else the
// screen of its parent (or the first screen).
QScreen* opening_screen(const QWidget* w) {
  if (w->testAttribute(Qt::WA_Moved))
    if (QScreen* s = QGuiApplication::screenAt(w->geometry().center())) return s;
  if (const QWidget* parent = w->parentWidget())
    if (QScreen* s = parent->window()->screen()) return s;
  return w->screen();
}

class OnScreenKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Before the window is mapped: it appears in its place at once.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      const Qt::WindowType type = w->windowType();
      if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog)) keep_on_screen(w);
    }
    return false;
  }
};

}  // namespace

int twips_x(int twips) {
  return static_cast<int>(twips * dpi_x() / 1440.0 + 0.5);
}
int twips_y(int twips) {
  return static_cast<int>(twips * dpi_y() / 1440.0 + 0.5);
}

QRect twips_rect(int left, int top, int width, int height) {
  return QRect(twips_x(left), twips_y(top), twips_x(width), twips_y(height));
}

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(twips_rect(left, top, width, height));
}

QRect inside(const QRect& frame, const QRect& available) {
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() - r.width() + 1)));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() - r.height() + 1)));
  return r;
}

void keep_on_screen(QWidget* window) {
  if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QScreen* screen = opening_screen(window);
  if (!screen) return;
  const QMargins m = frame_margins(window);
  const QRect wanted = inside(window->geometry().marginsAdded(m), screen->availableGeometry());
  const QSize size = wanted.marginsRemoved(m).size();
  if (size.width() < window->width() || size.height() < window->height())
    window->resize(size.boundedTo(window->size()));
  // A window that cannot shrink that far (its smallest size) keeps its
  // top-left corner on the screen. The window itself is placed, the frame
  // goes round it.
  if (window->testAttribute(Qt::WA_Moved)) {
    const QRect frame = inside(window->geometry().marginsAdded(m), screen->availableGeometry());
    const QPoint at = frame.topLeft() + QPoint(m.left(), m.top());
    if (at != window->geometry().topLeft()) window->setGeometry(QRect(at, window->size()));
  }
}

void keep_windows_on_screen() {
  static OnScreenKeeper* keeper = nullptr;
  if (keeper || !qApp) return;
  keeper = new OnScreenKeeper(qApp);
  qApp->installEventFilter(keeper);
}

}  // namespace vantrel
