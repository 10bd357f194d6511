/*
 * Holds what the record needs apart from its store: the words for operations and results, the time
 * texts, the bounds and ordering of queries, the data folder, and the naming and listing of
 * backups. The functions share nothing but constants, so they can be called in any order. A
 * backup's path is built from the data folder through unit_backup_folder and safe_serial_folder,
 * with a name from backup_file_name. list_backups goes the other way and turns the stamp in each
 * file name back into the form utc_time_text writes, so that the stamp format and its parser must
 * change together.
 */
#include "core/record/service_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "core/comm/commands.h"
#include "core/common/app_paths.h"
#include "core/common/file_io.h"

#ifdef _WIN32
#include <cstdlib>
#endif

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// The order is that of RecordOperation: operation_text uses the enumerator as the index and
// parse_word turns the index back into the enumerator, so "constants save" at index 2 is
// constants_save. Rows are stored with these words, so a changed word no longer parses in the rows
// already kept.
constexpr std::array<std::string_view, 4> kOperationTexts = {"firmware load", "constants load",
                                                             "constants save", "byte write"};
constexpr std::array<std::string_view, 5> kResultTexts = {"done", "failed", "refused",
                                                          "interrupted", "started"};

// The match is exact, letter case included, and `out` keeps its value when no word matches.
template <typename Enum, std::size_t N>
bool parse_word(const std::array<std::string_view, N>& words, std::string_view text, Enum& out) {
  auto it = std::find(words.begin(), words.end(), text);
  if (it == words.end()) return false;
  out = static_cast<Enum>(it - words.begin());
  return true;
}

struct UtcParts {
  int year, month, day, hour, minute, second, millisecond;
};

// floor rounds down even before 1970, where a cast would round towards zero: one millisecond
// before the epoch gives the day 1969-12-31 and the clock 23:59:59.999, not a negative time of
// day.
UtcParts utc_parts(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss clock(ms - day);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count()),
          static_cast<int>(clock.subseconds().count())};
}

// Letters, digits, '-', '_' and '.' kept, anything else '_'.
std::string file_name_characters(std::string_view text) {
  // Works byte by byte, so the length stays the same, but different texts can come out alike:
  // "A/1" and "A 1" both give "A_1". safe_serial_folder adds its digest for that reason.
  std::string out(text);
  for (char& c : out) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!keep) c = '_';
  }
  return out;
}

// A folder name's digest: '_' and this many lower-case hex digits.
constexpr std::size_t kDigestDigits = 8;

// True for "PUMP_0123abcd"; upper-case hex digits do not count. The size is tested first, as the
// index of the '_' would otherwise wrap below zero.
bool ends_like_a_digest(std::string_view name) {
  if (name.size() < kDigestDigits + 1 || name[name.size() - kDigestDigits - 1] != '_') return false;
  return name.substr(name.size() - kDigestDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

// An environment variable as a path, in the platform's own characters.
fs::path env_path(const char* name) {
#ifdef _WIN32
  // Widens the name one char at a time, which is right for plain ASCII names only.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value ? fs::path(value) : fs::path();
#else
  return fs::path(env_value(name));
#endif
}

// "20261216T095312.123Z" from "2026-12-16T09:53:12.123Z", and back.
constexpr std::size_t kStampSize = 20;

// Checks the digits and separators by position, not whether the date exists. `time_utc` is written
// only after every check has passed. The last piece, seven characters from 13, takes seconds,
// fraction and 'Z' together: "12.123Z".
bool stamp_to_time_text(std::string_view stamp, std::string& time_utc) {
  if (stamp.size() != kStampSize || stamp[8] != 'T' || stamp[15] != '.' || stamp[19] != 'Z')
    return false;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18})
    if (stamp[i] < '0' || stamp[i] > '9') return false;
  time_utc.assign(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-");
  time_utc.append(stamp.substr(6, 2)).append("T").append(stamp.substr(9, 2)).append(":");
  time_utc.append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 7));
  return true;
}

// A backup file as the folder holds it; false for any other file.
bool backup_entry(const fs::directory_entry& file, BackupEntry& entry) {
  std::error_code ec;
  // is_regular_file follows a link to its target, so a link to a file would pass without the
  // second test.
  if (!file.is_regular_file(ec) || file.is_symlink(ec)) return false;
  const std::string name = path_text(file.path().filename());
  // At least 24 characters, so that the 20 of the stamp and the 4 of ".cst" cannot overlap.
  if (name.size() < kStampSize + 4 || !name.ends_with(".cst")) return false;
  if (!stamp_to_time_text(std::string_view(name).substr(0, kStampSize), entry.time_utc))
    return false;
  std::string_view rest = std::string_view(name).substr(kStampSize);
  rest.remove_suffix(4);
  // Only the one '_' that backup_file_name puts in goes: "_VTR-PUMP" gives "VTR-PUMP". A name of
  // stamp and suffix alone leaves the application empty.
  if (rest.starts_with('_')) rest.remove_prefix(1);
  entry.application = rest;
  entry.serial_folder = path_text(file.path().parent_path().filename());
  entry.path = file.path();
  return true;
}

void add_folder_backups(const fs::path& folder, std::vector<BackupEntry>& entries) {
  std::error_code ec;
  // A folder that is missing or cannot be read ends the loop without an error to the caller;
  // entries found before that stay.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    BackupEntry entry;
    if (backup_entry(*it, entry)) entries.push_back(std::move(entry));
  }
}

}  // namespace

std::string_view operation_text(RecordOperation operation) {
  return kOperationTexts[static_cast<std::size_t>(operation)];
}

std::string_view result_text(RecordResult result) {
  return kResultTexts[static_cast<std::size_t>(result)];
}

bool parse_operation_text(std::string_view text, RecordOperation& operation) {
  return parse_word(kOperationTexts, text, operation);
}

bool parse_result_text(std::string_view text, RecordResult& result) {
  return parse_word(kResultTexts, text, result);
}

std::string shown_operation_text(const RecordRow& row) {
  if (row.other_operation) return row.other_operation->empty() ? "unknown" : *row.other_operation;
  return std::string(operation_text(row.operation));
}

// The stored unknown word is tested first, because `result` says nothing then and its default
// would show as "done". Only the shown word turns "started" into "interrupted"; result_text still
// gives "started".
std::string shown_result_text(const RecordRow& row) {
  if (row.other_result) return row.other_result->empty() ? "unknown" : *row.other_result;
  if (row.result == RecordResult::started)
    return std::string(result_text(RecordResult::interrupted));
  return std::string(result_text(row.result));
}

// Every field is padded to a fixed width, so for years of four digits comparing two texts compares
// their times.
std::string utc_time_text(std::chrono::system_clock::time_point time) {
  const UtcParts t = utc_parts(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return text;
}

bool record_time_bound(std::string_view text, bool end_of_span, std::string& bound) {
  // Where a shorter text may end: after the year, the month, the date, the
  // hour, the minute, the second, or one to three digits of its fraction.
  constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd.ddd";
  // 20 is left out, as such a text would end at the bare '.' of the fraction. No length is above
  // 23, which keeps the index into kPattern in range below.
  constexpr std::size_t kEnds[] = {4, 7, 10, 13, 16, 19, 21, 22, 23};
  if (text.ends_with('Z')) text.remove_suffix(1);
  if (std::find(std::begin(kEnds), std::end(kEnds), text.size()) == std::end(kEnds)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  // The span's first millisecond, or its last; a month's last day is found
  // once its month is known.
  std::string full = std::string(text) + std::string(end_of_span ? "9999-12-DDT23:59:59.999"
                                                                 : "0000-01-01T00:00:00.000")
                                             .substr(text.size());
  // `full` is the text with the template's tail from the same position on: "2026-12-17T10:00:05.1"
  // becomes "...05.100", or "...05.199" for the end of the span. std::stoi throws on anything but
  // digits, so the day must not be read while it is still "DD".
  const auto number = [&](std::size_t at, std::size_t digits) {
    return std::stoi(full.substr(at, digits));
  };
  const std::chrono::year year(number(0, 4));
  const std::chrono::month month(static_cast<unsigned>(number(5, 2)));
  if (!month.ok()) return false;
  // Only a text that stops before the day, asked for the end of its span, still has "DD" here. The
  // last day always has two digits, so the positions after it hold: "2026-02" gives 28, "2028-02"
  // gives 29.
  if (full.compare(8, 2, "DD") == 0) {
    const unsigned last = static_cast<unsigned>(
        std::chrono::year_month_day_last(year, std::chrono::month_day_last(month)).day());
    full.replace(8, 2, std::to_string(last));
  }
  const std::chrono::year_month_day date{year, month,
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  // Refuses days such as 2026-02-30, which pass the pattern. `bound` is set only after this.
  if (!date.ok() || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return false;
  bound = full + "Z";
  return true;
}

// `rows` is emptied first; after a failure it holds whatever for_each had handed out by then.
bool ServiceRecord::query(const RecordQuery& query, std::vector<RecordRow>& rows,
                          std::string& error) {
  return gather_rows(*this, query, rows, error);
}

// In SQL a direction belongs to one key only, so each gets its own: "time_utc, id" becomes
// "time_utc DESC, id DESC". Keys are split at exactly a comma and one space. A condition with an
// OR in it needs its own brackets, since AND binds tighter.
std::string where_and_order(const std::vector<std::string>& conditions, std::string_view keys,
                            bool ascending) {
  std::string sql;
  for (std::size_t i = 0; i < conditions.size(); ++i)
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  const char* direction = ascending ? " ASC" : " DESC";
  sql += " ORDER BY ";
  std::size_t start = 0;
  for (std::size_t comma; (comma = keys.find(", ", start)) != std::string_view::npos;
       start = comma + 2)
    sql.append(keys.substr(start, comma - start)).append(direction).append(", ");
  sql.append(keys.substr(start)).append(direction);
  return sql;
}

// The data folder before its links are resolved.
bool found_data_folder(fs::path& folder, std::string& error);

bool data_folder(fs::path& folder, std::string& error) {
  if (!found_data_folder(folder, error)) return false;
  folder = resolved_folder(folder);
  return true;
}

// When resolving fails, the folder is used as it was given rather than reported as an error.
fs::path resolved_folder(const fs::path& folder) {
#ifdef _WIN32
  return folder;
#else
  // What is there of the path is resolved; the rest is made later.
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(folder, ec);
  return ec ? folder : resolved;
#endif
}

// The first variable that serves wins, and VANTREL_DATA_DIR is taken even when relative. An empty
// path is not absolute, so an empty XDG_DATA_HOME falls through to HOME. `folder` is left alone on
// failure.
bool found_data_folder(fs::path& folder, std::string& error) {
  if (fs::path own = env_path("VANTREL_DATA_DIR"); !own.empty()) {
    folder = own;
    return true;
  }
#ifdef _WIN32
  const fs::path base = env_path("LOCALAPPDATA");
  if (!base.empty()) {
    folder = base / "Vantrel";
    return true;
  }
  error = "Cannot find the data folder: neither VANTREL_DATA_DIR nor LOCALAPPDATA is set.";
  return false;
#else
  // The XDG rule: a relative XDG_DATA_HOME is ignored.
  if (fs::path xdg = env_path("XDG_DATA_HOME"); xdg.is_absolute()) {
    folder = xdg / "vantrel";
    return true;
  }
  if (fs::path home = env_path("HOME"); !home.empty()) {
    folder = home / ".local" / "share" / "vantrel";
    return true;
  }
  error = "Cannot find the data folder: neither VANTREL_DATA_DIR nor HOME is set.";
  return false;
#endif
}

std::string safe_serial_folder(std::string_view serial_number) {
  std::string name = file_name_characters(serial_number);
  // A serial that already looks like a digest name gets a digest too; otherwise it could equal the
  // folder made for another serial.
  bool changed = name != serial_number || ends_like_a_digest(name);
  // Catches the empty text as well as "." and "..", which as a path step would leave the unit's
  // own folder.
  if (name.find_first_not_of('.') == std::string::npos) {
    name = kNoSerialFolder;
    changed = true;
  } else if (reserved_device_name(name)) {
    name.insert(0, "_");
    changed = true;
  }
  if (!changed) return name;
  // The digest is of the serial as it came, not of the cleaned name, so "A/1" and "A 1" get
  // separate folders. A serial that is literally "no-serial" keeps that name, while an empty one
  // gets it with a digest behind.
  return name + "_" + sha256_hex(serial_number).substr(0, kDigestDigits);
}

// symlink_status looks at the link itself, where status would follow it. A folder that does not
// exist yet is no link and is not refused, so a unit's first backup can be made.
std::string backup_folder_refusal(const fs::path& data_dir, std::string_view serial_number) {
  std::error_code ec;
  const fs::path units = data_dir / kUnitsFolderName;
  for (const fs::path& folder : {units, unit_backup_folder(data_dir, serial_number)})
    if (fs::is_symlink(fs::symlink_status(folder, ec)))
      return path_text(folder) + " is a symbolic link";
  return {};
}

fs::path unit_backup_folder(const fs::path& data_dir, std::string_view serial_number) {
  return data_dir / kUnitsFolderName / safe_serial_folder(serial_number);
}

// The stamp must stay kStampSize characters long for backup_entry to find it. It has no colons,
// which Windows does not allow in file names.
std::string backup_file_name(std::chrono::system_clock::time_point time,
                             std::string_view application) {
  const UtcParts t = utc_parts(time);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d.%03dZ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  std::string name = stamp;
  if (!application.empty()) name.append("_").append(file_name_characters(application));
  return name + ".cst";
}

std::vector<BackupEntry> list_backups(const fs::path& data_dir, std::string_view serial_number) {
  std::vector<BackupEntry> entries;
  const fs::path units = data_dir / kUnitsFolderName;
  std::error_code ec;
  // Tested here for the listing of all units, which does not go through backup_folder_refusal.
  if (fs::is_symlink(fs::symlink_status(units, ec))) return entries;
  if (!serial_number.empty()) {
    if (backup_folder_refusal(data_dir, serial_number).empty())
      add_folder_backups(unit_backup_folder(data_dir, serial_number), entries);
  } else {
    for (fs::directory_iterator it(units, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) add_folder_backups(it->path(), entries);
  }
  // The times have one fixed form, so comparing them as text puts the newest first. The path
  // settles equal times, as a directory is read in no particular order.
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return a.time_utc != b.time_utc ? a.time_utc > b.time_utc : a.path < b.path;
  });
  return entries;
}

// The time is taken before the two exchanges, so it does not include their wait. The application
// and its status are copied from `conn`, which must have queried the unit before. `result` keeps
// its default, done, until the caller sets it.
RecordRow unit_row(RecordOperation operation, Connection& conn) {
  RecordRow row;
  row.time_utc = utc_time_text(std::chrono::system_clock::now());
  row.operation = operation;
  row.monitor_version = read_monitor_version(conn);
  row.serial_number = read_serial_number(conn);
  row.application = conn.app_name;
  row.application_status = conn.app_status;
  return row;
}

}  // namespace vantrel
