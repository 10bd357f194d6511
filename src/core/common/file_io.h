#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// Every file the programs read or write goes through these two functions.

// Size limits of the files read whole: far beyond any real file of the kind,
// low enough that a wrong file cannot exhaust memory. The unit's flash is
// 64 KiB (about 180 KB as HEX text) and its EEPROM 2 KiB (a constants file of
// about 5 KB); a definitions file can use only its first 32,766 characters.
inline constexpr std::size_t kMaxHexFileSize = std::size_t{64} << 20;
inline constexpr std::size_t kMaxConstantsFileSize = std::size_t{1} << 20;
inline constexpr std::size_t kMaxDefinitionsFileSize = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPictureFileSize = std::size_t{16} << 20;

// Whether a symbolic link at the file itself is followed: a file the user
// names may be one; a file the programs keep in their data folder never is.
enum class LinkAtFile { follow, refuse };

// The whole of a regular file of at most `max_size` bytes, read into memory
// of its own. Anything else (a folder, a device, a FIFO, or a link to one) is
// refused without waiting on it, and so is a file larger than the limit,
// before a byte is read. A file that shrinks while it is read is taken as
// far as it goes; one that grows is refused.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // On failure returns false, holds nothing, and `error` says why in words
  // for the user ("Cannot open the file ...: reason").
  bool read(const std::filesystem::path& path, std::size_t max_size, std::string& error,
            LinkAtFile links = LinkAtFile::follow);
  std::string_view text() const { return {data_, size_}; }

 private:
  bool reserve(std::size_t capacity);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

// The same into a string, for small files.
bool read_whole_file(const std::filesystem::path& path, std::size_t max_size, std::string& bytes,
                     std::string& error, LinkAtFile links = LinkAtFile::follow);

enum class FileAccess {
  keep,        // an existing target's permissions; a new file's as the system gives them
  owner_only,  // read and write for the owner alone, whatever there was before
};

// Writes `content` to `target` so that the target is either left as it was or
// replaced whole: a temporary file of a unique name beside it, created
// without following links, written, flushed to the disk, then renamed over
// the target. A target that exists and is not a regular file (a link, a
// folder, a device) is refused, and so is one that is read-only (on Linux no
// write permission for anyone or for this user, on Windows the read-only
// attribute): "cannot replace the file ...: it is read-only". On failure returns false, with
// `error` as "cannot create/write/replace the file ...: reason".
bool write_file_safely(const std::filesystem::path& target, std::string_view content,
                       FileAccess access, std::string& error);

// Held while a file is read, changed and written back, so that two programs
// changing one file at once (two `vantrelctl set --file`, the window's Save)
// each see the other's change: an exclusive lock (flock, LockFileEx) on
// "<name>.lock" beside it, waited for. The lock file is left there: removing
// it would let a third writer lock a new one while the second holds the old.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock of `target`; false with `error` ("cannot lock the
  // file ...: reason") when its lock file cannot be made or locked.
  bool lock(const std::filesystem::path& target, std::string& error);

 private:
  void release();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// True when a new file can be made in `folder` (an installed program's
// folder takes none): found by making an empty one of a unique name and
// removing it again, since permission bits tell neither root's nor Windows'
// answer.
bool folder_takes_new_files(const std::filesystem::path& folder);

// A path, or only its file name, as messages and logs show it: in their
// 8-bit text, whatever the platform's own form of file names.
std::string path_text(const std::filesystem::path& path);
std::string display_name(const std::filesystem::path& path);

// True for a name Windows keeps for a device in every folder (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, the last two also with the
// superscript digits 1-3), in any case, with any extension and with trailing
// dots or blanks.
bool reserved_device_name(std::string_view name);

// True when `name` can be one step of a path built from text of the unit or
// of a file: not empty, not "." or "..", no separator, drive colon or control
// character, and no reserved device name.
bool safe_name_step(std::string_view name);

}  // namespace vantrel
