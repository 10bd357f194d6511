#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QThread;

namespace vantrel {

// What one push to the team's server came to.
struct TeamPushOutcome {
  std::string server_name;  // as messages name it
  // What to say under the operation's result: why the rows were not all
  // sent and how many wait. Empty when everything went.
  std::string note;
  long long waiting = 0;  // rows and notes still waiting after it
};

// The push that follows an operation, run away from the window's thread so
// that neither the operation's exchanges nor the window ever wait for the
// server. One push runs at a time; operations that end while it runs are
// sent by one more push after it. The outcome comes back on the window's
// thread.
class TeamPusher : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<TeamPushOutcome()>;
  explicit TeamPusher(QObject* parent = nullptr);
  // Waits for the push that runs (it gives up on the server within its time
  // limit): the program does not end half-way through a batch it could
  // finish.
  ~TeamPusher() override;

  // Starts `job` now, or once the push running is over (the last job
  // handed in meanwhile, which sends what the others would have).
  void push(Job job);
  bool running() const { return thread_ != nullptr; }

 signals:
  void finished(const vantrel::TeamPushOutcome& outcome);

 private:
  void start(Job job);
  void done();

  QThread* thread_ = nullptr;
  TeamPushOutcome outcome_;
  Job next_;
};

}  // namespace vantrel
