#include "gui/record/team_reader.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel {

struct TeamReaderState {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<TeamReader::Call> calls;
  bool stop = false;  // the reader is gone
  // The window's thread only: whether answers are still handled.
  bool alive = true;
};

namespace {

// The readers' threads that outlive their readers, each ending by its
// deadline: the program waits for them as it ends (a child of the
// application), so that none is cut off in the middle of a call.
class ReaderThreads : public QObject {
 public:
  explicit ReaderThreads(QObject* parent) : QObject(parent) {}
  ~ReaderThreads() override {
    // A reader still there (its window never closed) takes no more calls.
    for (const auto& [state, thread] : threads_) {
      {
        std::lock_guard<std::mutex> held(state->lock);
        state->stop = true;
        state->calls.clear();
      }
      state->wake.notify_one();
    }
    for (auto& [state, thread] : threads_) thread.join();
  }
  void keep(std::shared_ptr<TeamReaderState> state, std::thread t) {
    threads_.emplace_back(std::move(state), std::move(t));
  }

 private:
  std::vector<std::pair<std::shared_ptr<TeamReaderState>, std::thread> > threads_;
};

ReaderThreads& reader_threads() {
  static QPointer<ReaderThreads> threads;
  if (!threads) threads = new ReaderThreads(QCoreApplication::instance());
  return *threads;
}

// Runs on the window's thread, unless the reader is gone by then.
void answer(const std::shared_ptr<TeamReaderState>& state, std::function<void()> then) {
  if (!then) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state, then = std::move(then)] {
        if (state->alive) then();
      },
      Qt::QueuedConnection);
}

// The password asked on the window's thread, the reader's waiting for it;
// none when the reader is gone meanwhile.
PasswordPrompt asked_on_window(const std::shared_ptr<TeamReaderState>& state,
                               PasswordPrompt prompt) {
  if (!prompt) return {};
  return [state, prompt](const std::string& text) -> std::optional<std::string> {
    auto given = std::make_shared<std::promise<std::optional<std::string> > >();
    std::future<std::optional<std::string> > password = given->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, prompt, given, text] {
          given->set_value(state->alive ? prompt(text) : std::nullopt);
        },
        Qt::QueuedConnection);
    while (password.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      std::lock_guard<std::mutex> held(state->lock);
      if (state->stop) return std::nullopt;
    }
    return password.get();
  };
}

}  // namespace

TeamReader::TeamReader(const TeamServer& server, PasswordPrompt prompt)
    : state_(std::make_shared<TeamReaderState>()), name_(server.name) {
  const PasswordPrompt ask = asked_on_window(state_, std::move(prompt));
  std::thread thread([state = state_, server, ask] {
    std::string why;
    std::unique_ptr<TeamRecord> team = connect_team_record(
        server, std::chrono::steady_clock::now() + team_answer_wait(), ask, why);
    for (;;) {
      TeamReader::Call next;
      {
        std::unique_lock<std::mutex> held(state->lock);
        state->wake.wait(held, [&] { return state->stop || !state->calls.empty(); });
        if (state->stop) break;
        next = std::move(state->calls.front());
        state->calls.pop_front();
      }
      answer(state, next(team.get(), why));
    }
  });
  reader_threads().keep(state_, std::move(thread));
}

TeamReader::~TeamReader() {
  state_->alive = false;
  {
    std::lock_guard<std::mutex> held(state_->lock);
    state_->stop = true;
    state_->calls.clear();
  }
  state_->wake.notify_one();
}

void TeamReader::call(Call call) {
  {
    std::lock_guard<std::mutex> held(state_->lock);
    state_->calls.push_back(std::move(call));
  }
  state_->wake.notify_one();
}

}  // namespace vantrel
