#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Text from the unit and from our files is Windows-1252, one byte a
// character; the windows and the terminal want UTF-8.
std::string cp1252_to_utf8(std::string_view text);
// The reverse, for text typed by the user; characters with no Windows-1252
// form become '?'.
std::string utf8_to_cp1252(std::string_view text);
// A code point of the Basic Multilingual Plane as UTF-8, after `out`.
void append_utf8(std::string& out, char32_t cp);

// Without blanks and tabs at either end.
std::string_view trimmed(std::string_view text);

// Windows-1252 text in lower case, for comparing names as a person types
// them: ASCII letters and the accented letters of Latin-1.
std::string cp1252_lower(std::string_view text);

// How many single-character insertions, deletions and replacements turn `a`
// into `b`: how far a mistyped name is from one that exists.
std::size_t edit_distance(std::string_view a, std::string_view b);

// A number as the program shows it in messages and logs: one leading blank in
// place of a plus sign (" 7", "-3").
std::string number_text(long value);

// A whole optionally signed decimal number in -32768..32767, nothing else
// around it. Returns false for anything else.
bool parse_int16(std::string_view text, int& value);

}  // namespace vantrel
