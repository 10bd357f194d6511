/*
 * Hands a message to the one installed handler, or prints it to standard error while none is set.
 */
#include "core/common/message.h"

#include <cstdio>

namespace vantrel {
namespace {
MessageHandler g_handler = nullptr;
}

void set_message_handler(MessageHandler handler) {
  g_handler = handler;
}

void show_message(const std::string& message) {
  if (g_handler)
    g_handler(message);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace vantrel
