#pragma once

#include <stdexcept>
#include <string>

namespace vantrel::test {

// Thrown by the tests' fatal handler, so that a test can see the message the
// program would have ended with.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Installs the throwing fatal handler and a message handler that records.
void install_test_handlers();

// Messages shown (not fatal) since the last call; clears the record.
std::string take_messages();

}  // namespace vantrel::test
