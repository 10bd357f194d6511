#include "core/program/admin.h"

#include "core/common/file_io.h"
#include "core/common/hex.h"
#include "core/program/admin_crypto.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

// One line: "pbkdf2-sha256 ITERATIONS SALT HASH", salt and hash in hex. The
// iteration count travels with the hash so that it can be raised later
// without making older files unreadable.
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kIterations = 600000;
constexpr int kMinIterations = 10000;
// A planted key must not stall every start: at most a few times the count
// this writer uses.
constexpr int kMaxIterations = 4 * kIterations;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::uintmax_t kMaxFileSize = 1024;

using Hash = std::array<unsigned char, kHashSize>;

bool derive(const std::string& code, const std::vector<unsigned char>& salt, int iterations,
            Hash& out) {
  return admin_crypto::pbkdf2_sha256(code, salt.data(), salt.size(), iterations, out.data(),
                                     out.size());
}

std::string to_hex(const unsigned char* data, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += byte_to_hex(data[i], HexCase::lower);
  return s;
}

// The key file is written in lower case; any other spelling is no key of
// ours.
bool from_hex(const std::string& text, std::vector<unsigned char>& out) {
  auto value = [](char c) { return c >= 'A' && c <= 'F' ? -1 : hex_digit(c); };
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

struct StoredHash {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

bool read_stored_hash(const std::string& app_dir, StoredHash& stored) {
  if (!admin_key_distrust(app_dir).empty()) return false;
  std::string text, error;
  if (!read_whole_file(std::filesystem::path(app_dir) / kAdminCodeFile, kMaxFileSize, text, error))
    return false;
  std::istringstream fields(text.substr(0, text.find('\n')));
  std::string scheme, salt, hash, rest;
  long iterations = 0;
  if (!(fields >> scheme >> iterations >> salt >> hash) || (fields >> rest)) return false;
  if (scheme != kScheme || iterations < kMinIterations || iterations > kMaxIterations) return false;
  stored.iterations = static_cast<int>(iterations);
  return from_hex(salt, stored.salt) && stored.salt.size() >= kSaltSize &&
         from_hex(hash, stored.hash) && stored.hash.size() == kHashSize;
}

}  // namespace

std::string admin_key_distrust(const std::string& app_dir) {
  namespace fs = std::filesystem;
  const fs::path key = fs::path(app_dir) / kAdminCodeFile;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(key, ec);
  if (ec || !fs::exists(status)) return "";
  if (fs::is_symlink(status)) return "the key file " + key.string() + " is a symbolic link";
#ifndef _WIN32
  // Windows keeps who may write a file in its access list, not in these
  // bits: there every file that is not read-only shows them all set.
  if ((status.permissions() & (fs::perms::group_write | fs::perms::others_write)) !=
      fs::perms::none)
    return "the key file " + key.string() + " may be written by others";
  // Its owner may rewrite it whatever its mode: the user who runs the
  // program, or the administrator.
  struct stat st {};
  if (lstat(key.c_str(), &st) == 0 && st.st_uid != geteuid() && st.st_uid != 0)
    return "the key file " + key.string() + " belongs to another user";
#endif
  return "";
}

bool valid_admin_code(const std::string& code) {
  if (code.size() != 8) return false;
  for (char c : code)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool admin_code_matches(const std::string& value, const std::string& app_dir) {
  // The stored code is always of the valid form, so nothing else can match.
  if (!valid_admin_code(value)) return false;
  StoredHash stored;
  if (!read_stored_hash(app_dir, stored)) return false;
  Hash derived{};
  bool ok = derive(value, stored.salt, stored.iterations, derived) &&
            admin_crypto::equal(derived.data(), stored.hash.data(), kHashSize);
  admin_crypto::cleanse(derived.data(), derived.size());
  return ok;
}

bool store_admin_code(const std::string& code, const std::string& app_dir, std::string& error) {
  if (!valid_admin_code(code)) {
    error = "the code must be eight lower-case letters (a-z)";
    return false;
  }
  std::vector<unsigned char> salt(kSaltSize);
  Hash hash{};
  if (!admin_crypto::random_bytes(salt.data(), salt.size()) ||
      !derive(code, salt, kIterations, hash)) {
    error = "the code could not be hashed";
    return false;
  }
  std::string line = std::string(kScheme) + " " + std::to_string(kIterations) + " " +
                     to_hex(salt.data(), salt.size()) + " " + to_hex(hash.data(), hash.size()) +
                     "\n";
  admin_crypto::cleanse(hash.data(), hash.size());

  // Replaced whole or not at all, readable by its owner alone.
  const std::filesystem::path target = std::filesystem::path(app_dir) / kAdminCodeFile;
  return write_file_safely(target, line, FileAccess::owner_only, error);
}

}  // namespace vantrel
