#include "programs/vantrelctl/command_line.h"

#include "core/common/text.h"
#include "programs/vantrelctl/cli_common.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace vantrel::cli {
namespace {

// The same words on every system, `utf8` as typed.
void lacking_character(const std::string& utf8) {
  usage_error("\"" + utf8 + "\" holds a character that Windows-1252 does not have");
}

#ifdef _WIN32
constexpr UINT kDefinitionsCodePage = 1252;

// `wide` in `code_page`; false when a character has no form there.
bool convert(const wchar_t* wide, UINT code_page, std::string& out) {
  out.clear();
  const int length = static_cast<int>(wcslen(wide));
  if (length == 0) return true;
  // UTF-8 takes neither the default character nor the flag asking for it.
  const bool exact = code_page != CP_UTF8;
  const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr,
                                       exact ? &lossy : nullptr);
  if (size <= 0 || lossy) return false;
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(code_page, flags, wide, length, out.data(), size, nullptr,
                      exact ? &lossy : nullptr);
  return !lossy;
}
#endif

}  // namespace

bool command_line_arguments(int argc, char** argv, std::vector<std::string>& arguments) {
  arguments.clear();
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    bool ok = true;
    for (int i = 1; i < count && ok; ++i) {
      std::string argument;
      if (convert(wide[i], kDefinitionsCodePage, argument)) {
        arguments.push_back(argument);
        continue;
      }
      // Said in UTF-8, as the program writes every text.
      std::string shown;
      convert(wide[i], CP_UTF8, shown);
      lacking_character(shown);
      ok = false;
    }
    LocalFree(wide);
    return ok;
  }
#endif
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return true;
}

bool typed_words(const std::vector<std::string>& arguments, std::vector<std::string>& words) {
  words.clear();
  for (const std::string& argument : arguments) {
    std::string cp1252;
    if (!record_text(argument, cp1252)) return false;
    words.push_back(cp1252_to_utf8(cp1252));
  }
  return true;
}

bool record_text(const std::string& argument, std::string& cp1252) {
#ifdef _WIN32
  // command_line_arguments made it Windows-1252 already.
  cp1252 = argument;
#else
  cp1252 = utf8_to_cp1252(argument);
  if (cp1252_to_utf8(cp1252) != argument) return lacking_character(argument), false;
#endif
  return true;
}

}  // namespace vantrel::cli
