#pragma once

#include <string>
#include <string_view>

#include "core/record/service_record.h"

namespace vantrel {

// The fields of a service record row, listed once: the store's columns,
// vantrelctl's JSON and the Service Record window all go by this table.

enum class RecordFieldKind {
  id,         // the store's number for the row (RecordRow::id)
  text,       // a text, kept as it came (Windows-1252); a JSON string
  status,     // a small number that is always there; a JSON number
  byte,       // a byte or an address, -1 for none: NULL in the store, null in JSON
  count,      // a count or a duration; a JSON number
  operation,  // RecordRow::operation: stored as its word, shown as shown_operation_text
  result,     // RecordRow::result: stored as its word, shown as shown_result_text
};

// Whether a list of rows can be put in order of the field, and how: each
// such field has an index of its own in the store (made by a migration step
// of sqlite_record.cpp; the record tests check that every one is used), so
// that a page of rows in its order is read without sorting the table.
enum class RecordSort {
  none,
  bytes,   // as the bytes compare
  nocase,  // ASCII letters in either case alike
};

struct RecordField {
  // The store's column and the JSON key.
  std::string_view name;
  RecordFieldKind kind;
  // Where the row keeps it: `text` for kind text, `number` for status and
  // byte, `count` for count; id, operation and result have fields of their own.
  std::string RecordRow::*text = nullptr;
  int RecordRow::*number = nullptr;
  long long RecordRow::*count = nullptr;
  // The schema version that added the column; a database of an older
  // version, which can only be read, gives the field's empty value, or
  // `older` for a text that has one: what the migration step that added the
  // column gave the rows before it.
  int since_schema = 1;
  RecordSort sorted = RecordSort::none;
  std::string_view older = {};
};

// In the order vantrelctl's JSON gives them. The store names its columns
// and never relies on their order in the table; the table's schema itself
// is stored data, made by the migration steps in sqlite_record.cpp, and the
// record tests hold the two together.
inline constexpr RecordField kRecordFields[] = {
    {.name = "id", .kind = RecordFieldKind::id},
    {.name = "uuid", .kind = RecordFieldKind::text, .text = &RecordRow::uuid, .since_schema = 3},
    {.name = "time_utc",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::time_utc,
     .sorted = RecordSort::bytes},
    {.name = "operator",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::operator_name,
     .since_schema = 3,
     .sorted = RecordSort::nocase,
     .older = "unknown"},
    {.name = "computer",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::computer,
     .since_schema = 3,
     .older = "unknown"},
    {.name = "tool_version",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::tool_version,
     .since_schema = 3,
     .older = "unknown"},
    {.name = "serial_number",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::serial_number,
     .sorted = RecordSort::bytes},
    {.name = "monitor_version", .kind = RecordFieldKind::text, .text = &RecordRow::monitor_version},
    {.name = "application",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::application,
     .sorted = RecordSort::nocase},
    {.name = "application_status",
     .kind = RecordFieldKind::status,
     .number = &RecordRow::application_status},
    {.name = "application_after",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::application_after,
     .since_schema = 2},
    {.name = "operation", .kind = RecordFieldKind::operation, .sorted = RecordSort::bytes},
    {.name = "address", .kind = RecordFieldKind::byte, .number = &RecordRow::address},
    {.name = "old_value", .kind = RecordFieldKind::byte, .number = &RecordRow::old_value},
    {.name = "new_value", .kind = RecordFieldKind::byte, .number = &RecordRow::new_value},
    {.name = "file_name",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::file_name,
     .sorted = RecordSort::nocase},
    {.name = "file_sha256", .kind = RecordFieldKind::text, .text = &RecordRow::file_sha256},
    {.name = "result", .kind = RecordFieldKind::result, .sorted = RecordSort::bytes},
    {.name = "message",
     .kind = RecordFieldKind::text,
     .text = &RecordRow::message,
     .sorted = RecordSort::nocase},
    {.name = "records", .kind = RecordFieldKind::count, .count = &RecordRow::records},
    {.name = "bytes", .kind = RecordFieldKind::count, .count = &RecordRow::bytes},
    {.name = "errors", .kind = RecordFieldKind::count, .count = &RecordRow::errors},
    {.name = "duration_ms", .kind = RecordFieldKind::count, .count = &RecordRow::duration_ms},
    {.name = "backup_path", .kind = RecordFieldKind::text, .text = &RecordRow::backup_path},
    {.name = "log_text", .kind = RecordFieldKind::text, .text = &RecordRow::log_text},
};

// The fields of a note (RecordNote), all texts, listed once as a row's are:
// the store's columns of the notes table and the JSON keys.
struct NoteField {
  std::string_view name;
  std::string RecordNote::*text;
};

inline constexpr NoteField kNoteFields[] = {
    {"uuid", &RecordNote::uuid},         {"operation_uuid", &RecordNote::operation_uuid},
    {"time_utc", &RecordNote::time_utc}, {"operator", &RecordNote::operator_name},
    {"computer", &RecordNote::computer}, {"tool_version", &RecordNote::tool_version},
    {"text", &RecordNote::text},
};

// The field named `name`, found while compiling: a name the table does not
// hold does not compile.
consteval const RecordField& record_field(std::string_view name) {
  for (const RecordField& field : kRecordFields)
    if (field.name == name) return field;
  throw "no field of a service record row has this name";
}

// A field's value as words for one who reads it: a text as it came, a
// number in decimal, a byte of none empty, the operation and the result as
// shown_operation_text and shown_result_text give them.
std::string record_field_text(const RecordField& field, const RecordRow& row);

// A note as words for one who reads it: "2026-12-17T10:00:00.000Z Anna on
// BENCH-3 (version 1.1.0): the text"; a team's note with its sender beside
// its operator: "... Anna (sent by ben) on BENCH-3 ...".
std::string note_text(const RecordNote& note);

}  // namespace vantrel
