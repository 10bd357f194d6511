#include "gui/record/team_push.h"

#include <QThread>
#include <utility>

namespace vantrel {

TeamPusher::TeamPusher(QObject* parent) : QObject(parent) {}

TeamPusher::~TeamPusher() {
  if (!thread_) return;
  thread_->wait();
  delete thread_;
}

void TeamPusher::push(Job job) {
  if (thread_)
    next_ = std::move(job);
  else
    start(std::move(job));
}

void TeamPusher::start(Job job) {
  // The job gets nothing of the window's: it opens its own store and its own
  // connection, so the thread shares no object with the window's thread.
  thread_ = QThread::create([this, job = std::move(job)] { outcome_ = job(); });
  connect(thread_, &QThread::finished, this, &TeamPusher::done, Qt::QueuedConnection);
  thread_->start();
}

void TeamPusher::done() {
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  const TeamPushOutcome outcome = outcome_;
  if (next_) start(std::exchange(next_, nullptr));
  emit finished(outcome);
}

}  // namespace vantrel
