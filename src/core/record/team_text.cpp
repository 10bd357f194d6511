// The local record's Windows-1252 bytes as a team server's UTF-8, and back.

#include "core/common/text.h"
#include "core/record/team_record.h"

namespace vantrel {
namespace {

// PostgreSQL's text holds no NUL: it travels as this private-use character,
// which no Windows-1252 byte gives.
constexpr std::string_view kNulStandIn = "\xEE\x80\x80";  // U+E000

}  // namespace

std::string team_text(std::string_view cp1252) {
  std::string utf8;
  std::size_t at = 0;
  for (std::size_t nul; (nul = cp1252.find('\0', at)) != std::string_view::npos; at = nul + 1)
    utf8 += cp1252_to_utf8(cp1252.substr(at, nul - at)) + std::string(kNulStandIn);
  return utf8 + cp1252_to_utf8(cp1252.substr(at));
}

std::string local_text(std::string_view utf8) {
  std::string cp1252;
  std::size_t at = 0;
  for (std::size_t nul; (nul = utf8.find(kNulStandIn, at)) != std::string_view::npos;
       at = nul + kNulStandIn.size())
    cp1252 += utf8_to_cp1252(utf8.substr(at, nul - at)) + '\0';
  return cp1252 + utf8_to_cp1252(utf8.substr(at));
}

}  // namespace vantrel
