/*
 * Decides whether a text can serve as a constants backup and moves such backups between the team's
 * server and the data folder. backup_refusal is the shared gate: read_team_backup applies it to
 * bytes from the server, read_row_backup to a local file about to be sent. fetch_team_backup
 * writes to disk what read_team_backup accepted. When read_row_backup refuses a file, push hands
 * its reason to note_backup_left_out, which records it locally and queues it for the same batch.
 */
#include "core/record/team_backup_file.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/common/file_io.h"
#include "core/common/text.h"
#include "core/record/record_identity.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"

namespace fs = std::filesystem;

namespace vantrel {

std::string backup_refusal(std::string_view text, std::string_view application) {
  if (text.size() > kMaxTeamBackupSize)
    return std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(kMaxTeamBackupSize) + " a backup can hold";
  const ConstantsParse parse = parse_constants_text(text);
  if (!parse.ok()) return "line " + std::to_string(parse.fault_line) + ": " + parse.fault;
  // A save writes each address of the area once: a file that writes a
  // cell again and again would only wear it.
  std::vector<long> addresses;
  for (const ConstantsEntry& entry : parse.entries)
    if (entry.kind == ConstantsEntry::Kind::byte) addresses.push_back(entry.address);
  // Sorting puts equal addresses side by side, the only place adjacent_find looks: 7, 3, 7 becomes
  // 3, 7, 7 and 7 is reported.
  std::sort(addresses.begin(), addresses.end());
  if (const auto twice = std::adjacent_find(addresses.begin(), addresses.end());
      twice != addresses.end())
    return "it holds the address " + address_text(*twice) + " twice";
  // read_team_backup passes no application, so a fetched backup may belong to any application or
  // name none.
  if (application.empty()) return {};
  switch (match_file_application(parse, application)) {
    case ApplicationMatch::same:
      return {};
    case ApplicationMatch::other:
      return "it holds the constants of the application " + file_application(parse).value_or("") +
             ", not of " + std::string(application);
    case ApplicationMatch::none:
      return "it names no application";
  }
  return {};
}

bool read_team_backup(TeamRecord& team, std::string_view id, TeamBackup& backup, std::string& bytes,
                      std::string& error) {
  if (!uuid_text(id)) {
    error = "The team's record names no backup " + std::string(id) + ".";
    return false;
  }
  bool found = false;
  // backup_bytes fills bytes before it compares the SHA-256, so a caller may use them only after a
  // true return.
  if (!team.backup_bytes(id, backup, bytes, found, error)) return false;
  if (!found) {
    error = "The team's record on " + team.name() + " holds no backup with the id " +
            std::string(id) + ".";
    return false;
  }
  // Any engineer can put a backup there with its own correct SHA-256: it
  // is taken only as a backup, as a save writes it.
  if (const std::string why = backup_refusal(bytes, {}); !why.empty()) {
    error = "The backup " + std::string(id) + " on " + team.name() + " cannot be used (" + why +
            "): it was not used.";
    bytes.clear();
    return false;
  }
  return true;
}

bool fetch_team_backup(TeamRecord& team, std::string_view id, const fs::path& data_dir,
                       fs::path& path, std::string& error) {
  TeamBackup backup;
  std::string bytes;
  // The id becomes a file name: read_team_backup lets only a uuid through.
  if (!read_team_backup(team, id, backup, bytes, error)) return false;
  const fs::path folder = data_dir / kTeamBackupsFolderName;
  std::error_code ec;
  // Tested before create_directories, which accepts a link to a folder as an existing folder. A
  // missing folder is no link, so the first fetch goes on to make it.
  if (fs::is_symlink(folder, ec)) {
    error = "The folder " + path_text(folder) + " is a symbolic link, which is never followed.";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    error = "Cannot make the folder " + path_text(folder) + ": " + ec.message();
    return false;
  }
  path = folder / (std::string(id) + ".cst");
  return write_file_safely(path, bytes, FileAccess::keep, error);
}

bool read_row_backup(const fs::path& data_dir, const RecordRow& row, fs::path& path,
                     std::string& content, std::string& why) {
  content.clear();
  // Its unit's folder and its name, as the row keeps them; the data folder
  // is the one the record is in now.
  const std::string utf8 = cp1252_to_utf8(row.backup_path);
  // Built from char8_t so that the bytes are read as UTF-8 on each platform; on Windows a plain
  // char path would use the ANSI code page.
  const fs::path taken(std::u8string(utf8.begin(), utf8.end()));
  // Only the last two steps count: /old/units/A1/x.cst gives the unit A1 and the name x.cst,
  // whatever came before.
  const fs::path name = taken.filename(), unit = taken.parent_path().filename();
  const fs::path units = data_dir / kUnitsFolderName;
  path = units / unit / name;
  if (!safe_name_step(path_text(unit)) || !safe_name_step(path_text(name))) {
    why = "its place " + row.backup_path + " is in no unit's folder";
    return false;
  }
  std::error_code ec;
  // Both folders are tested here, the file itself through LinkAtFile::refuse. data_dir is not:
  // push resolves it beforehand.
  for (const fs::path& folder : {units, units / unit})
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
      why = "the folder " + path_text(folder) + " is a symbolic link, which is never followed";
      return false;
    }
  std::string error;
  if (!read_whole_file(path, kMaxTeamBackupSize, content, error, LinkAtFile::refuse)) {
    // "Cannot open the file ...": a part of the note's sentence.
    why = error;
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return false;
  }
  why = backup_refusal(content, row.application);
  if (why.empty()) return true;
  why = "the file " + path_text(path) + ": " + why;
  content.clear();
  return false;
}

bool note_backup_left_out(ServiceRecord& local, const RecordRow& row, const std::string& why,
                          std::vector<RecordNote>& notes, std::string& error) {
  // This text is also the key that finds an earlier note, so a changed wording would add a second
  // note to a row that has one.
  const std::string text =
      "The backup taken before this operation was not sent to the team's record: " + why + ".";
  std::vector<RecordNote> known;
  if (!local.notes_of(row.uuid, known, error)) return false;
  for (const RecordNote& note : known)
    if (note.text == text) {
      // push may already have this note from unsent; without the uuid test it would go into the
      // batch twice.
      if (std::none_of(notes.begin(), notes.end(),
                       [&](const RecordNote& n) { return n.uuid == note.uuid; }))
        notes.push_back(note);
      return true;
    }
  const RecordIdentity identity = record_identity({});
  RecordNote note;
  note.operation_uuid = row.uuid;
  note.operator_name = identity.operator_name;
  note.computer = identity.computer;
  note.tool_version = identity.tool_version;
  note.text = text;
  // Stored locally before it is queued, since push later marks it sent in this record by its uuid.
  if (!local.add_note(note, error)) return false;
  notes.push_back(note);
  return true;
}

}  // namespace vantrel
