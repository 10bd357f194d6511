/*
 * Reports a fatal message to the handler, if one is set, then to stderr, and exits with status 3.
 */
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel {
namespace {
FatalHandler g_handler = nullptr;
}

void set_fatal_handler(FatalHandler handler) {
  g_handler = handler;
}

void fatal_error(const std::string& message) {
  if (g_handler) g_handler(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit need not flush open streams.
  std::fflush(stderr);
  std::_Exit(3);
}

}  // namespace vantrel
