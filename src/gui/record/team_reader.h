#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/record/team_record.h"

namespace vantrel {

struct TeamReaderState;

// The team's record read away from the window's thread, so that the window
// never waits for the server: one connection, made and used by a thread of
// its own that runs one call at a time, each within the connection's
// deadline (team_answer_wait). What a call found is handled on the window's
// thread after it; nothing is handled once the reader is gone.
class TeamReader {
 public:
  // A call on the connection, run on the reader's thread: `team` is null
  // when the connection could not be made, and `why` says why. What it
  // returns runs on the window's thread.
  using Call = std::function<std::function<void()>(TeamRecord* team, const std::string& why)>;

  // Starts connecting to `server`; `prompt` is asked on the window's thread
  // when the server wants a password.
  TeamReader(const TeamServer& server, PasswordPrompt prompt);
  // Takes no more calls and handles no more answers. The call that runs
  // ends by its deadline on its own thread, which the program waits for
  // when it ends.
  ~TeamReader();
  TeamReader(const TeamReader&) = delete;
  TeamReader& operator=(const TeamReader&) = delete;

  void call(Call call);
  // The server as messages name it.
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<TeamReaderState> state_;
  std::string name_;
};

}  // namespace vantrel
