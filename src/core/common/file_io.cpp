#include "core/common/file_io.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <new>

#include "core/common/text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace fs = std::filesystem;
namespace {

[[maybe_unused]] constexpr std::size_t kHugePage = std::size_t{2} << 20;

#ifdef _WIN32
using Stat = struct _stat64;
int open_for_reading(const fs::path& path, LinkAtFile links) {
  // No flag refuses a link here: asked first (creating one takes a right
  // that ordinary users lack).
  std::error_code ec;
  if (links == LinkAtFile::refuse && fs::is_symlink(fs::symlink_status(path, ec))) {
    errno = ELOOP;
    return -1;
  }
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
int open_new(const fs::path& path, int mode) {
  // _O_EXCL creates the file afresh (CREATE_NEW): never an existing one.
  return _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, mode);
}
int stat_of(int fd, Stat& st) {
  return _fstat64(fd, &st);
}
int stat_of_link(const fs::path& path, Stat& st) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    st = Stat{};
    st.st_mode = 0;  // neither regular nor anything else: refused
    return 0;
  }
  return _wstat64(path.c_str(), &st);
}
bool is_regular(const Stat& st) {
  return (st.st_mode & _S_IFMT) == _S_IFREG;
}
long long read_some(int fd, char* into, std::size_t size) {
  return _read(fd, into, static_cast<unsigned>(size));
}
long long write_some(int fd, const char* from, std::size_t size) {
  return _write(fd, from, static_cast<unsigned>(size));
}
int sync_fd(int fd) {
  return _commit(fd);
}
int close_fd(int fd) {
  return _close(fd);
}
// The file's read-only attribute, which the rename would meet only as a
// refusal like that of a file another writer holds.
bool read_only(const fs::path& path, const Stat&) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
#else
using Stat = struct stat;
int open_for_reading(const fs::path& path, LinkAtFile links) {
  // Without waiting: a FIFO with nothing behind it would hold the open.
  return ::open(path.c_str(),
                O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == LinkAtFile::refuse ? O_NOFOLLOW : 0));
}
int open_new(const fs::path& path, int mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}
int stat_of(int fd, Stat& st) {
  return fstat(fd, &st);
}
int stat_of_link(const fs::path& path, Stat& st) {
  return lstat(path.c_str(), &st);
}
bool is_regular(const Stat& st) {
  return S_ISREG(st.st_mode);
}
long long read_some(int fd, char* into, std::size_t size) {
  return ::read(fd, into, size);
}
long long write_some(int fd, const char* from, std::size_t size) {
  return ::write(fd, from, size);
}
int sync_fd(int fd) {
  return fsync(fd);
}
int close_fd(int fd) {
  return ::close(fd);
}
// No write permission for anyone (chmod a-w, which even root's writes
// honour here), or none for this user: the rename would replace it all the
// same, since it asks only the folder.
bool read_only(const fs::path& path, const Stat& st) {
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}
#endif

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close_fd(fd);
  }
};

std::string cannot(const char* what, const fs::path& path, const std::string& reason) {
  return std::string(what) + " the file " + path_text(path) + ": " + reason;
}

// A name beside `target` that no other writer picks: process, time and a
// random number.
fs::path temporary_name(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%08llx%04x~",
                static_cast<unsigned long long>(random() & 0xFFFFFFFF),
                counter.fetch_add(1) & 0xFFFF);
  fs::path temp = target;
  temp += suffix;
  return temp;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const long long n = write_some(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FileBytes::~FileBytes() {
  release();
}

void FileBytes::release() {
#ifndef _WIN32
  if (mapped_) {
    munmap(data_, capacity_);
    data_ = nullptr;
  }
#endif
  delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

bool FileBytes::reserve(std::size_t capacity) {
  release();
#ifndef _WIN32
  // Large images in huge pages where the system offers them: a 16 MiB file
  // then costs a few page faults instead of four thousand.
  if (capacity >= kHugePage) {
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    madvise(p, capacity, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    mapped_ = true;
    return true;
  }
#endif
  data_ = new (std::nothrow) char[capacity];
  capacity_ = data_ ? capacity : 0;
  return data_ != nullptr;
}

bool FileBytes::read(const fs::path& path, std::size_t max_size, std::string& error,
                     LinkAtFile links) {
  release();
  auto fail = [&](const char* what, const std::string& reason) {
    error = std::string(what) + " the file " + path_text(path) + ": " + reason;
    release();
    return false;
  };
  errno = 0;
  Descriptor file{open_for_reading(path, links)};
  if (file.fd < 0 && errno == ELOOP && links == LinkAtFile::refuse)
    return fail("Cannot open", "it is a symbolic link, which is never followed");
  if (file.fd < 0) return fail("Cannot open", std::strerror(errno));
  Stat st{};
  if (stat_of(file.fd, st) != 0) return fail("Cannot read", std::strerror(errno));
  if (!is_regular(st)) return fail("Cannot read", "it is not a regular file");
  const auto size = static_cast<unsigned long long>(st.st_size);
  if (size > max_size)
    return fail("Cannot read", std::to_string(size) + " bytes, more than the " +
                                   std::to_string(max_size) + " such a file can hold");
  // One byte more than the file holds tells a file that grew while it was
  // read; one that shrank is read as far as it goes.
  if (!reserve(static_cast<std::size_t>(size) + 1)) return fail("Cannot read", "out of memory");
  for (;;) {
    const long long n = read_some(file.fd, data_ + size_, capacity_ - size_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Cannot read", std::strerror(errno));
    if (n == 0) break;
    size_ += static_cast<std::size_t>(n);
    if (size_ == capacity_) return fail("Cannot read", "it grew while it was read");
  }
  return true;
}

bool read_whole_file(const fs::path& path, std::size_t max_size, std::string& bytes,
                     std::string& error, LinkAtFile links) {
  FileBytes file;
  const bool read = file.read(path, max_size, error, links);
  bytes.assign(file.text());
  return read;
}

bool write_file_safely(const fs::path& target, std::string_view content, FileAccess access,
                       std::string& error) {
  Stat existing{};
  const bool exists = stat_of_link(target, existing) == 0;
  if (exists && !is_regular(existing)) {
    // A link may well lead to a regular file: say what it is.
    std::error_code ec;
    error = cannot("cannot replace", target,
                   fs::is_symlink(fs::symlink_status(target, ec)) ? "it is a symbolic link"
                                                                  : "it is not a regular file");
    return false;
  }
  // A file made read-only is kept so, by both programs on both systems.
  if (exists && read_only(target, existing)) {
    error = cannot("cannot replace", target, "it is read-only");
    return false;
  }
#ifdef _WIN32
  (void)access;  // no permission bits beyond read-only
  const int mode = _S_IREAD | _S_IWRITE;
#else
  const int mode = access == FileAccess::owner_only ? 0600 : 0666;  // less the umask
#endif
  fs::path temp;
  Descriptor file{-1};
  for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
    temp = temporary_name(target);
    errno = 0;
    file.fd = open_new(temp, mode);
    if (file.fd < 0 && errno != EEXIST) break;
  }
  if (file.fd < 0) {
    error = cannot("cannot create", target, std::strerror(errno));
    return false;
  }
  errno = 0;
  bool written = write_all(file.fd, content) && sync_fd(file.fd) == 0;
#ifndef _WIN32
  // The target's permissions go with its new content; the key file is its
  // owner's alone whatever the mask.
  if (written && (access == FileAccess::owner_only || exists))
    written =
        fchmod(file.fd, access == FileAccess::owner_only ? 0600 : existing.st_mode & 07777) == 0;
#endif
  const int write_errno = errno;
  written = close_fd(file.fd) == 0 && written;
  file.fd = -1;
  std::error_code ec;
  if (!written) {
    error = cannot("cannot write", target, std::strerror(write_errno ? write_errno : errno));
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
#ifdef _WIN32
  // Windows refuses to replace a file that another writer is replacing or
  // still holds open at this moment; that passes within milliseconds.
  for (int attempt = 0; ec == std::errc::permission_denied && attempt < 100; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::rename(temp, target, ec);
  }
#endif
  if (ec) {
    error = cannot("cannot replace", target, ec.message());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

namespace {
fs::path lock_path(const fs::path& target) {
  fs::path lock = target;
  lock += ".lock";
  return lock;
}
}  // namespace

FileLock::~FileLock() {
  release();
}

#ifdef _WIN32
bool FileLock::lock(const fs::path& target, std::string& error) {
  release();
  const fs::path path = lock_path(target);
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = cannot("cannot lock", target,
                   std::system_category().message(static_cast<int>(GetLastError())));
    return false;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    error = cannot("cannot lock", target,
                   std::system_category().message(static_cast<int>(GetLastError())));
    CloseHandle(handle);
    return false;
  }
  handle_ = handle;
  return true;
}

void FileLock::release() {
  if (!handle_) return;
  OVERLAPPED whole{};
  UnlockFileEx(handle_, 0, 1, 0, &whole);
  CloseHandle(handle_);
  handle_ = nullptr;
}
#else
bool FileLock::lock(const fs::path& target, std::string& error) {
  release();
  errno = 0;
  const int fd = ::open(lock_path(target).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  int locked = -1;
  if (fd >= 0) {
    do locked = flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
  }
  if (locked != 0) {
    error = cannot("cannot lock", target, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FileLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the lock goes with it
  fd_ = -1;
}
#endif

bool folder_takes_new_files(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path probe = temporary_name(folder / ".vantrel-probe");
    errno = 0;
    const int fd = open_new(probe, 0600);
    if (fd >= 0) {
      close_fd(fd);
      fs::remove(probe, ec);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string path_text(const fs::path& path) {
  const std::u8string name = path.u8string();
  return utf8_to_cp1252(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

std::string display_name(const fs::path& path) {
  return path_text(path.filename());
}

bool reserved_device_name(std::string_view name) {
  // Windows reads the part before the first dot, trailing dots and blanks
  // taken off, as the device name.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  // The port number may also be a superscript one, two or three (Windows-1252
  // B9, B2, B3): Windows opens COM1 for "COM" and a superscript one.
  const auto digit = upper.size() == 4 ? static_cast<unsigned char>(upper[3]) : 0;
  return (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

bool safe_name_step(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || reserved_device_name(name)) return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace vantrel
