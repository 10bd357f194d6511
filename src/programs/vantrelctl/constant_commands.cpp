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

// The constant's bytes as `bytes` holds them; kOk, else kFailed after
// saying which it lacks (a file without them).
int read_bytes(const ConstantDefinition& def, ConstantBytes& bytes, std::vector<uint8_t>& out) {
  out.clear();
  for (int16_t address : def.addresses) {
    const std::optional<uint8_t> byte = bytes.read(address);
    if (!byte) {
      say(quoted(def.name) + ": " + bytes.holder() + " does not hold address " +
          std::to_string(address));
      return kFailed;
    }
    out.push_back(*byte);
  }
  return kOk;
}

// The value as get prints it and set takes it (a setting byte outside the
// choices named as such), on a line of its own.
void print_value(const ConstantDefinition& def, std::span<const uint8_t> bytes) {
  std::fputs(format_stored_value(def, bytes).c_str(), stdout);
  std::fputc('\n', stdout);
}

int write(const ConstantDefinition& def, const ConstantValue& value,
          const std::vector<uint8_t>& stored, ConstantBytes& target) {
  const std::vector<uint8_t> bytes = encode_value(def, value, stored);
  std::vector<ByteWrite> writes;
  for (std::size_t i = 0; i < bytes.size(); ++i) writes.push_back({def.addresses[i], bytes[i]});
  const std::vector<ByteNotKept> not_kept = target.write(writes);
  for (const ByteNotKept& n : not_kept) say(byte_not_kept_text(n));
  return not_kept.empty() ? kOk : kFailed;
}

}  // namespace

int cmd_get(const std::vector<std::string>& args, const OpenConstants& open) {
  if (args.size() != 1) return usage("get needs the name of one constant");
  ConstantBytes* bytes = nullptr;
  if (const int status = open(bytes); status != kOk) return status;
  ConstantDefinition def;
  if (const int status = find(args[0], def); status != kOk) return status;
  std::vector<uint8_t> stored;
  if (const int status = read_bytes(def, *bytes, stored); status != kOk) return status;
  print_value(def, stored);
  return kOk;
}

int cmd_set(const std::vector<std::string>& args, const OpenConstants& open,
            const FinishWrite& finish) {
  if (args.size() < 2) return usage("set needs the name of a constant and its new value");
  ConstantBytes* bytes = nullptr;
  if (const int status = open(bytes); status != kOk) return status;
  ConstantDefinition def;
  if (const int status = find(args[0], def); status != kOk) return status;
  std::vector<uint8_t> stored;
  if (const int status = read_bytes(def, *bytes, stored); status != kOk) return status;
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
  int status = write(def, value, stored, *bytes);
  if (status == kOk && finish) status = finish();
  // Kept: what was read back is what was written.
  if (status == kOk) print_value(def, encode_value(def, value, stored));
  return status;
}

}  // namespace vantrel::cli
