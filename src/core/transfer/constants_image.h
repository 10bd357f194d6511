#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/definitions/const_file.h"
#include "core/editing/constant_bytes.h"

namespace vantrel {

// A constants file held in memory, edited without the unit: its bytes read
// and changed by address, and saved with only the two digits of each
// changed byte changed, every other character of the file as it was read.
class ConstantsImage : public ConstantBytes {
 public:
  // Reads the file at `path` and checks it as a load does; false with the
  // message (the line at fault) when it cannot be used.
  bool open(const std::filesystem::path& path, std::string& error);
  // The same for a file's text, `name` its name in messages.
  bool open_text(const std::filesystem::path& path, std::string text, std::string& error);

  // The value a load leaves at `address` (the last the file gives it); none
  // when the file does not hold it.
  std::optional<uint8_t> read(int16_t address) override;
  // Changes every place the file gives each byte; a file keeps every byte,
  // so nothing is returned. An address the file does not hold is left out.
  std::vector<ByteNotKept> write(std::span<const ByteWrite> writes) override;
  std::string holder() const override { return "the file"; }

  // The application the file's "Application - " line names, blanks at its
  // ends aside; none when it has no such line.
  const std::optional<std::string>& application() const { return application_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& text() const { return text_; }
  // Changed since it was read or last saved.
  bool modified() const { return modified_; }

  // Writes the file to `path` through the safe writer (".cst" added to a
  // name without an extension); the image is that file's from then on.
  // False with the message when it could not be written (a read-only file
  // among them). Saved over the file it was read from, under the file's
  // lock (FileLock): the file is read again and only the bytes changed here
  // are changed in it, so that what another program changed meanwhile stays.
  bool save(const std::filesystem::path& path, std::string& error);

 private:
  std::filesystem::path path_;
  std::string text_;
  // Where the two digits of each data byte stand in text_, in file order.
  std::map<long, std::vector<std::size_t>> places_;
  std::optional<std::string> application_;
  bool modified_ = false;
  // The bytes changed since the file was read or saved, by address.
  std::map<int16_t, uint8_t> changes_;
};

// Opens a constants file to edit without the unit: the file checked, then
// the definitions of the application its "Application - " line names read
// into `defs`: the file `definitions` when one is named (its application
// must be the line's), else the one definitions file (`*.def`) in `app_dir`
// whose own application text is the line's, blanks at its ends and letter
// case aside, whatever that file is called. False with the message, and
// nothing opened, for a file that cannot be read or is malformed (the line
// at fault), that names no application, or whose definitions cannot be read
// or are none or several of those in `app_dir` (each file looked at named).
bool open_constants_image(const std::filesystem::path& path, const std::string& app_dir,
                          ConstantsImage& image, Definitions& defs, std::string& error,
                          const std::filesystem::path& definitions = {});

}  // namespace vantrel
