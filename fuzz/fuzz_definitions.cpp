// The definitions reader and the editors' block reading on any file.

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/message.h"
#include "definitions/const_file.h"

namespace {
void ignore_message(const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fuzz-defs-" + std::to_string(getpid()) + ".def"))
          .string();
  set_message_handler(ignore_message);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Definitions defs;
  defs.load(path);
  // Every editor kind's block read of every function read, as the editors
  // would do after a load.
  static const int kinds[][2] = {{1, 12}, {1, 5}, {2, 9}, {1, 9}};
  for (int i = 0; i < defs.function_count; ++i) {
    for (const auto& kind : kinds) {
      FunctionBlock block;
      std::string error;
      read_function_block(defs, i, kind[0], kind[1], block, error);
    }
  }
  return 0;
}
