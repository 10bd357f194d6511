// The definitions reader and the editors' block reading on any file: what
// each editor kind would read of every function, and what it makes of it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common/message.h"
#include "core/definitions/const_file.h"
#include "core/editing/editor_blocks.h"
#include "core/editing/picture_file.h"
#include "core/editing/signed_constant.h"

namespace {

using namespace vantrel;

void ignore_message(const std::string&) {}

void check(bool claim) {
  if (!claim) std::abort();
}

// A file name from a DATA line stays inside the program folder.
void check_picture_path(const std::string& name) {
  static const std::string app_dir = "/app/";
  const std::string path = picture_path(app_dir, name);
  if (path.empty()) return;
  check(path.compare(0, app_dir.size(), app_dir) == 0);
  const std::string_view rest = std::string_view(path).substr(app_dir.size());
  check(!rest.empty() && rest.front() != '/');
  check(rest != ".." && rest.find("../") != 0 && rest.find("/../") == std::string_view::npos &&
        (rest.size() < 3 || rest.substr(rest.size() - 3) != "/.."));
}

void read_blocks(Definitions& defs, int index) {
  for (const EditorKindInfo& kind : kEditorKinds) {
    FunctionBlock block;
    SliderLimits limits;
    if (kind.has_slider() ? !load_slider_block(defs, index, kind, block, limits)
                          : !load_function_block(defs, index, kind, block))
      continue;
    check(block.addresses.size() == static_cast<std::size_t>(kind.shape.values));
    check(block.defaults.size() == static_cast<std::size_t>(kind.shape.values));
    check(block.data.size() == static_cast<std::size_t>(kind.shape.data_lines));
    if (kind.kind == EditorKind::picture_choice) {
      check_picture_path(block.data[7]);
      check_picture_path(block.data[8]);
    }
    if (!kind.has_slider()) continue;
    check(limits.minimum <= limits.maximum);
    check(limits.minimum >= -kSignedConstantLimit && limits.maximum <= kSignedConstantLimit);
    // What the slider shows for bytes a unit may hold.
    for (int stored : {0x00, 0x42, 0x7F, 0x80, 0xFF}) {
      const ShownValue shown =
          shown_value(static_cast<uint8_t>(stored), block.defaults.back(), limits);
      check(shown.position >= limits.minimum && shown.position <= limits.maximum);
      check(decode_signed_constant(shown.byte) == shown.position);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_message_handler(ignore_message);
  Definitions defs;
  const bool ok = defs.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
  check(ok == defs.constants_enabled);
  check(defs.function_count >= 0 && defs.function_count <= kMaxFunctions);
  for (int i = 0; i < defs.function_count; ++i) {
    const int16_t offset = defs.function_offsets[static_cast<std::size_t>(i)];
    check(offset >= 1 && static_cast<std::size_t>(offset) <= defs.def_text.size());
  }
  // Each block read may run to the end of the text, so reading every one of
  // 201 functions would make the fuzzer slow without reaching other code: the
  // first few and the last stand for them all.
  for (int i = 0; i < defs.function_count; ++i) {
    if (i == 4) i = std::max(i, defs.function_count - 1);
    read_blocks(defs, i);
  }
  return 0;
}
