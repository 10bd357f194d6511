/*
 * Turns the program's fatal errors into FatalError exceptions and collects its other messages in
 * one string shared by the whole test program.
 */
#include "support/fatal_catcher.h"

#include "core/common/fatal.h"
#include "core/common/message.h"

namespace vantrel::test {
namespace {

std::string g_messages;

[[noreturn]] void throw_fatal(const std::string& message) {
  throw FatalError(message);
}

void record_message(const std::string& message) {
  g_messages += message + "\n";
}

}  // namespace

void install_test_handlers() {
  set_fatal_handler(throw_fatal);
  set_message_handler(record_message);
}

std::string take_messages() {
  std::string m;
  // Swapping with an empty string clears the record.
  m.swap(g_messages);
  return m;
}

}  // namespace vantrel::test
