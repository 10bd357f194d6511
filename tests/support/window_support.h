#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vantrel::test {

// What a window test needs of a window's inside: its controls by object name.
// A missing one ends the test program with both names, as the test could
// prove nothing without it.
QObject* find_part(const QObject* window, const QMetaObject& type, const char* name);
template <class T>
T* part(const QObject* window, const char* name) {
  return static_cast<T*>(find_part(window, T::staticMetaObject, name));
}

// Handles the modal windows a command opens, from the event loop each one
// runs: every poll that finds a shown modal window (other than one already
// open when the watcher began) hands it to `handle`, which answers or closes
// it. A modal window that is still open after `limit_ms` is lost: the
// watcher closes it and fails the test, so that the test ends instead of
// waiting for a person until its time limit.
class ModalWatcher {
 public:
  static constexpr int kLimit = 10000;  // ms
  explicit ModalWatcher(std::function<void(QWidget*)> handle, int limit_ms = kLimit);
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

  // Whether a window had to be closed by the guard.
  bool lost() const { return lost_; }

 private:
  void poll();

  std::function<void(QWidget*)> handle_;
  int limit_ms_;
  QPointer<QWidget> outer_;
  QPointer<QWidget> current_;
  qint64 current_since_ = 0;
  bool lost_ = false;
  QTimer timer_;
};

// Counts the paint events a widget receives (install it as an event
// filter), and the bounds of all it was asked to paint.
struct PaintCounter : QObject {
  int paints = 0;
  QRect painted;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vantrel::test
