#include "support/window_support.h"

#include <QApplication>
#include <QDateTime>
#include <QPaintEvent>
#include <QTest>

namespace vantrel::test {

QObject* find_part(const QObject* window, const QMetaObject& type, const char* name) {
  if (!window) qFatal("no window to look for %s in", name);
  for (QObject* child : window->findChildren<QObject*>(QString::fromLatin1(name)))
    if (type.cast(child)) return child;
  qFatal("%s has no %s named %s", qPrintable(window->objectName()), type.className(), name);
}

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> handle, int limit_ms)
    : handle_(std::move(handle)), limit_ms_(limit_ms), outer_(QApplication::activeModalWidget()) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(10);
}

void ModalWatcher::poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (!w || w == outer_ || !w->isVisible()) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (w != current_) {
    current_ = w;
    current_since_ = now;
  } else if (now - current_since_ > limit_ms_) {
    const QString name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
    lost_ = true;
    w->close();
    QTest::qFail(qPrintable("the modal window " + name + " was left open; closed it"), __FILE__,
                 __LINE__);
    return;
  }
  if (handle_) handle_(w);
}

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    ++paints;
    painted |= static_cast<QPaintEvent*>(event)->rect();
  }
  return false;
}

}  // namespace vantrel::test
