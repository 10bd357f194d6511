/*
 * Keeps a constants file in memory so that its bytes can be read and written by address, like
 * those of a unit. Opening parses the text and notes where the digits of each byte stand; reads
 * and writes then work on those digits in the text itself, so headers, record layout and other
 * lines stay as they were. The text and the noted positions belong together and must be replaced
 * together. Writes are also remembered by address, and a save to the file that was opened applies
 * them to its current content. The functions at the end pair a file with the definitions of the
 * application it names.
 */
#include "core/transfer/constants_image.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/common/file_io.h"
#include "core/common/hex.h"
#include "core/common/text.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"

namespace vantrel {
namespace fs = std::filesystem;

bool ConstantsImage::open(const fs::path& path, std::string& error) {
  std::string text;
  if (!read_whole_file(path, kMaxConstantsFileSize, text, error)) return false;
  return open_text(path, std::move(text), error);
}

// Everything from an earlier file is dropped before parsing, so a failed open leaves no bytes,
// application or pending changes behind.
bool ConstantsImage::open_text(const fs::path& path, std::string text, std::string& error) {
  text_ = std::move(text);
  places_.clear();
  application_.reset();
  modified_ = false;
  changes_.clear();
  path_ = path;
  const ConstantsParse parse = parse_constants_text(text_);
  if (!parse.ok()) {
    error = constants_fault_message(display_name(path), parse);
    text_.clear();
    return false;
  }
  // Positions are stored as offsets, not views, so they stay valid when the string is moved. In a
  // record ":0201000312ABFF", address 0x0100 gets the record's start + 9 and 0x0101 the start +
  // 11. An address the file holds twice gets two offsets, in file order.
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::byte)
      places_[e.address].push_back(static_cast<std::size_t>(e.text.data() - text_.data()));
  // Trimmed here so that the comparison in save is not upset by blanks around the name.
  if (const std::optional<std::string> named = file_application(parse))
    application_ = std::string(trimmed(*named));
  return true;
}

std::optional<uint8_t> ConstantsImage::read(int16_t address) {
  const auto it = places_.find(address);
  if (it == places_.end()) return std::nullopt;
  // The last place counts, because a load writes in file order and leaves that value in the unit.
  const std::size_t at = it->second.back();
  return static_cast<uint8_t>(hex_digit(text_[at]) * 16 + hex_digit(text_[at + 1]));
}

std::vector<ByteNotKept> ConstantsImage::write(std::span<const ByteWrite> writes) {
  for (const ByteWrite& w : writes) {
    const auto it = places_.find(w.address);
    if (it == places_.end()) continue;
    // Every place of the address is changed, so copies of a byte cannot disagree afterwards. An
    // address the file does not hold has no digits to change and is passed over.
    for (std::size_t at : it->second) {
      // A byte that already holds the value keeps its digits as the file
      // spells them (a lower-case "2f" stays).
      if (hex_digit(text_[at]) * 16 + hex_digit(text_[at + 1]) == w.value) continue;
      // Two characters replace two, so the text keeps its length and all other offsets stay right.
      text_.replace(at, 2, byte_to_hex(w.value));
      changes_[w.address] = w.value;
      modified_ = true;
    }
  }
  return {};
}

bool ConstantsImage::save(const fs::path& path, std::string& error) {
  const fs::path target = constants_file_path(path);
  FileLock lock;
  if (!lock.lock(target, error)) return false;
  std::error_code ec;
  // Someone else may have changed the file since it was opened, so it is read again under the lock
  // and only this image's changes are put into it. If 0x0100 was set here and 0x0101 by another
  // program meanwhile, the saved file has both. For another target, or one that is gone, the text
  // in memory is written whole.
  if (target == path_ && fs::exists(target, ec)) {
    ConstantsImage now;
    if (!now.open(target, error)) return false;
    if (now.application_ != application_) {
      error = display_name(target) +
              " was made another application's file since it was read; nothing was saved.";
      return false;
    }
    std::vector<ByteWrite> writes;
    for (const auto& [address, value] : changes_) writes.push_back({address, value});
    now.write(writes);
    // The offsets were taken from the text read just now, so both must move over together.
    text_ = std::move(now.text_);
    places_ = std::move(now.places_);
  }
  if (!write_file_safely(target, text_, FileAccess::keep, error)) return false;
  // Reached only after a successful write; a failed one keeps the changes pending for another try.
  // Later saves to this path take the merging branch above.
  path_ = target;
  modified_ = false;
  changes_.clear();
  return true;
}

namespace {

// Reads a definitions file; false when it cannot be read or used.
bool read_definitions(const fs::path& path, Definitions& defs) {
  std::string raw, ignored;
  // The reason for a failed read is dropped, as the callers build their own messages.
  return read_whole_file(path, kMaxDefinitionsFileSize, raw, ignored) && defs.load_text(raw);
}

bool definitions_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII characters.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".def";
}

// The one definitions file in `app_dir` whose application text is
// `application`. The file names no path: its text is only compared.
bool find_definitions(const std::string& app_dir, const std::string& application,
                      const std::string& name, Definitions& defs, std::string& error) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(app_dir), ec), end; !ec && it != end; it.increment(ec))
    if (definitions_extension(it->path()) && it->is_regular_file(ec)) files.push_back(it->path());
  // Directory order is unspecified; sorting keeps the lists in the messages the same from run to
  // run.
  std::sort(files.begin(), files.end());
  std::string looked_at;
  std::vector<std::string> matches;
  for (const fs::path& file : files) {
    Definitions candidate;
    const bool usable = read_definitions(file, candidate);
    looked_at += (looked_at.empty() ? "" : ", ") + display_name(file) + " (" +
                 (usable ? candidate.def_application : "no usable definitions file") + ")";
    if (!usable || !same_application(candidate.def_application, application)) continue;
    matches.push_back(display_name(file));
    // `defs` is filled by the first match, even when a second one then makes the search fail, so
    // it may be used only when true is returned.
    if (matches.size() == 1) defs = std::move(candidate);
  }
  if (matches.size() == 1) return true;
  const std::string tail = "; name one with --definitions FILE. Nothing was opened.";
  if (matches.empty()) {
    error = "No definitions file beside the program (" + app_dir + ") gives the application " +
            application + " that " + name + " names: looked at " +
            (looked_at.empty() ? "none, there are none" : looked_at) + tail;
  } else {
    std::string names;
    for (const std::string& m : matches) names += (names.empty() ? "" : ", ") + m;
    error = "Several definitions files beside the program (" + app_dir + ") give the application " +
            application + " that " + name + " names: " + names + tail;
  }
  return false;
}

}  // namespace

bool open_constants_image(const fs::path& path, const std::string& app_dir, ConstantsImage& image,
                          Definitions& defs, std::string& error, const fs::path& definitions) {
  // All work is done on local objects, and `image` and `defs` are assigned only at the end, so a
  // failure leaves the caller's objects as they were.
  ConstantsImage read;
  if (!read.open(path, error)) return false;
  const std::string name = display_name(path);
  const std::optional<std::string>& application = read.application();
  if (!application || application->empty()) {
    error = name +
            " names no application (no \"Application - \" line), so its definitions "
            "cannot be found; nothing was opened.";
    return false;
  }
  Definitions read_defs;
  if (definitions.empty()) {
    if (!find_definitions(app_dir, *application, name, read_defs, error)) return false;
  } else if (!read_definitions(definitions, read_defs)) {
    std::error_code ec;
    error = path_text(definitions) +
            (fs::exists(definitions, ec) ? " is no usable definitions file" : " was not found") +
            "; nothing was opened.";
    // A definitions file named by the caller must still match the application the constants file
    // names, as checked next.
    return false;
  } else if (!same_application(read_defs.def_application, *application)) {
    error = display_name(definitions) + " gives the application " + read_defs.def_application +
            ", but " + name + " names " + *application + "; nothing was opened.";
    return false;
  }
  image = std::move(read);
  defs = std::move(read_defs);
  return true;
}

}  // namespace vantrel
