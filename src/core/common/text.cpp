/*
 * Converts text between Windows-1252 and UTF-8 and does small jobs on byte strings: trimming,
 * parsing and formatting numbers, lower-casing, measuring how far two names differ. Both
 * directions of the conversion share one table for bytes 0x80..0x9F, indexed on the way out and
 * searched on the way back. Nothing is kept between calls; input that does not fit shows up as '?'
 * or a false return.
 */
#include "core/common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vantrel {
namespace {

// Code points of bytes 0x80..0x9F; the five bytes Windows-1252 leaves
// undefined map to the C1 control of the same number, as Windows does.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char to_cp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // The index found is the byte's offset from 0x80: 0x20AC stands at index 0 and gives byte 0x80.
  for (std::size_t i = 0; i < kHighTable.size(); ++i)
    if (kHighTable[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

// There is no four-byte form, so the caller must keep `cp` at 0xFFFF or below. 0x20AC becomes E2
// 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHighTable[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string utf8_to_cp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    // The shift leaves the lead byte's payload bits: 0x1F for one following byte, 0x0F for two,
    // 0x07 for three.
    char32_t cp = extra <= 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters either.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the least value of a two-byte form, and is refused.
    if (good && extra > 0) good = cp >= kLeast[extra] && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!good) {
      // The byte that cannot be shown, alone: what follows it is read anew.
      out += '?';
      ++i;
      continue;
    }
    out += to_cp1252(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string number_text(long value) {
  std::string digits = std::to_string(value);
  if (value < 0) return digits;
  std::string text(1, ' ');
  text.append(digits);
  return text;
}

bool parse_int16(std::string_view text, int& value) {
  // One sign at most; from_chars takes a minus sign but no plus.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // Without the last test "+-5" would pass as -5, because from_chars accepts the minus once the
  // plus is cut off.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing `end` refuses trailing characters, as in "12x"; `value` stays untouched on failure.
  if (ec != std::errc() || end != text.data() + text.size() || v < -32768 || v > 32767)
    return false;
  value = v;
  return true;
}

std::string cp1252_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    // 0xD7 is the multiplication sign amid the capitals, so it is left alone.
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
      c = static_cast<char>(u + 32);
  }
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row serves the whole table: after round i, row[j] is the distance from the first i
  // characters of `a` to the first j of `b`. `diagonal` saves the previous round's row[j - 1],
  // which has been overwritten by then.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace vantrel
