/*
 * Gathers what a service record row says of its origin, and makes and checks UUIDs.
 * record_identity reads the environment, the login and the computer's name afresh at each call,
 * lets chosen_operator settle the operator, and adds the version. Names from the system are turned
 * into Windows-1252 on the way in, while the option and the window field are taken as passed.
 */
#include "core/record/record_identity.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>

#include "core/common/app_paths.h"
#include "core/common/text.h"
#include "core/program/admin_crypto.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>
// lmcons.h needs the types windows.h declares.
#include <lmcons.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

#ifdef _WIN32
// A text of the system in Windows-1252, '?' for a character it lacks.
std::string system_text(const wchar_t* wide, int length) {
  // A length of -1 would make the conversion run to a terminating zero and count it in the text.
  if (length <= 0) return {};
  // Without a buffer the call only measures; the second call needs the same flags and length for
  // the size to fit.
  const int size =
      WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, nullptr, nullptr);
  return out;
}
#endif

}  // namespace

std::string chosen_operator(const OperatorSources& sources) {
  // A source of blanks alone is passed over: option "  " with environment " Anna " gives "Anna".
  for (const std::string* source :
       {&sources.option, &sources.environment, &sources.window_field, &sources.login})
    if (const std::string_view name = trimmed(*source); !name.empty()) return std::string(name);
  return "unknown";
}

std::string operator_from_environment() {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(L"VANTREL_OPERATOR");
  return value ? system_text(value, static_cast<int>(wcslen(value))) : std::string();
#else
  return utf8_to_cp1252(env_value("VANTREL_OPERATOR"));
#endif
}

std::string login_name() {
#ifdef _WIN32
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(name, &size) || size == 0) return {};
  return system_text(name, static_cast<int>(size - 1));  // the count holds the ending zero
#else
  // The account the program runs as; the terminal's login name where the
  // account has no entry (a container's user).
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit, hence the fallback size.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry is no error: the call returns 0 and leaves `found` null. The name lies in
  // `buffer`, which must outlive its conversion.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    return utf8_to_cp1252(found->pw_name);
  char login[256] = {};
  if (getlogin_r(login, sizeof login) == 0) return utf8_to_cp1252(login);
  return {};
#endif
}

std::string computer_name() {
#ifdef _WIN32
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // Unlike GetUserNameW's, this count leaves out the ending zero, so nothing is subtracted.
  if (GetComputerNameW(name, &size) && size > 0) return system_text(name, static_cast<int>(size));
#else
  char name[256] = {};
  // The last byte is held back and stays zero, so a name cut short still ends.
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) return utf8_to_cp1252(name);
#endif
  return "unknown";
}

RecordIdentity record_identity(std::string_view option, std::string_view window_field) {
  RecordIdentity identity;
  identity.operator_name = chosen_operator({.option = std::string(option),
                                            .environment = operator_from_environment(),
                                            .window_field = std::string(window_field),
                                            .login = login_name()});
  identity.computer = computer_name();
  identity.tool_version = kVersionText;
  return identity;
}

bool uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Counted from 0, each dash follows four more digits: 8, 8+5=13, 18, 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters, as isxdigit is undefined for a negative char. Capitals pass too, and the
    // version digit isn't checked.
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string random_uuid() {
  unsigned char bytes[16];
  if (!admin_crypto::random_bytes(bytes, sizeof bytes)) {
    // The system's source failed (it does not, in practice): the standard
    // library's, which reads the same source where it can.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Keeps the low four bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10, so 0xFF becomes 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC's variant
  // 32 digits, 4 dashes and the ending zero.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace vantrel
