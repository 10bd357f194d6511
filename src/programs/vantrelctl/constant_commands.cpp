#include "programs/vantrelctl/constant_commands.h"

#include <cstdio>
#include <span>

#include "core/comm/connection.h"
#include "core/common/text.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_lookup.h"
#include "core/editing/constant_table.h"
#include "core/editing/constant_value.h"
#include "core/editing/editor_blocks.h"
#include "programs/vantrelctl/cli_output.h"

namespace vantrel::cli {
namespace {

// "vantrelctl: " and a message that may quote the definitions' or the
// user's text, on one line of standard error.
void say(const std::string& message) {
  std::fputs("vantrelctl: ", stderr);
  print_field(stderr, message);
  std::fputc('\n', stderr);
}

int usage(const std::string& what) {
  say(what + " (see vantrelctl --help)");
  return kUsageError;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The constant `name` names, its blocks read; kOk, or the exit status after
// saying what is wrong.
int find(const std::string& name, ConstantDefinition& def) {
  Definitions& defs = definitions();
  std::vector<std::string> nearest;
  const int index = find_constant(defs, name, nearest);
  if (index < 0) {
    std::string list;
    for (const std::string& n : nearest) list += (list.empty() ? "" : ", ") + quoted(n);
    const bool several =
        !nearest.empty() && cp1252_lower(nearest[0]) == cp1252_lower(utf8_to_cp1252(name));
    return usage(several ? quoted(utf8_to_cp1252(name)) + " names more than one constant: " + list
                         : "no constant is named " + quoted(utf8_to_cp1252(name)) +
                               (list.empty() ? "" : "; the nearest: " + list));
  }
  std::string error;
  if (read_constant_definition(defs, index, def, error)) return kOk;
  say(block_failed_message(def.name, error));
  return kFailed;
}

// The value as get prints it and set takes it, on a line of its own.
void print_value(const ConstantDefinition& def, std::span<const uint8_t> bytes) {
  std::fputs(format_value(def, decode_value(def, bytes)).c_str(), stdout);
  std::fputc('\n', stdout);
}

int write(const ConstantDefinition& def, const ConstantValue& value,
          const std::vector<uint8_t>& stored, const ByteWriter& write_byte) {
  const std::vector<uint8_t> bytes = encode_value(def, value, stored);
  std::vector<ByteWrite> writes;
  for (std::size_t i = 0; i < bytes.size(); ++i) writes.push_back({def.addresses[i], bytes[i]});
  const std::vector<ByteNotKept> not_kept = write_and_verify(writes, connection(), write_byte);
  for (const ByteNotKept& n : not_kept) say(byte_not_kept_text(n));
  return not_kept.empty() ? kOk : kFailed;
}

}  // namespace

int cmd_get(const std::vector<std::string>& args, const OpenUnit& open_unit) {
  if (args.size() != 1) return usage("get needs the name of one constant");
  if (!open_unit()) return kFailed;
  ConstantDefinition def;
  if (const int status = find(args[0], def); status != kOk) return status;
  print_value(def, read_constant_bytes(def, connection()));
  return kOk;
}

int cmd_set(const std::vector<std::string>& args, const OpenUnit& open_unit,
            const ByteWriter& write_byte) {
  if (args.size() < 2) return usage("set needs the name of a constant and its new value");
  if (!open_unit()) return kFailed;
  ConstantDefinition def;
  if (const int status = find(args[0], def); status != kOk) return status;
  const std::vector<uint8_t> stored = read_constant_bytes(def, connection());
  const std::vector<std::string> words(args.begin() + 1, args.end());
  ConstantValue value;
  std::string error;
  // "default": the value the definitions give, whatever the kind.
  if (words.size() == 1 && cp1252_lower(words[0]) == "default")
    value = default_value(def);
  else if (!parse_value(def, words, editor_value(def, stored), value, error))
    return usage(quoted(def.name) + ": " + error);
  if (!within_limits(def, value)) {
    say(quoted(def.name) + ": " + std::to_string(value.number) + " lies outside the limits " +
        format_limits(def) + "; nothing was written");
    return kFailed;
  }
  const int status = write(def, value, stored, write_byte);
  // Kept: what was read back is what was written.
  if (status == kOk) print_value(def, encode_value(def, value, stored));
  return status;
}

}  // namespace vantrel::cli
