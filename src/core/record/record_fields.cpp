/*
 * Turns one field of a row, or a whole note, into text for a reader; the field's kind picks which
 * of its member pointers is followed into the row.
 */
#include "core/record/record_fields.h"

namespace vantrel {

std::string record_field_text(const RecordField& field, const RecordRow& row) {
  switch (field.kind) {
    case RecordFieldKind::id:
      return std::to_string(row.id);
    case RecordFieldKind::text:
      // The kind vouches for the pointer: following one the table left null would be undefined.
      return row.*field.text;
    case RecordFieldKind::status:
      return std::to_string(row.*field.number);
    case RecordFieldKind::byte:
      return row.*field.number < 0 ? std::string() : std::to_string(row.*field.number);
    case RecordFieldKind::count:
      return std::to_string(row.*field.count);
    case RecordFieldKind::operation:
      return shown_operation_text(row);
    case RecordFieldKind::result:
      return shown_result_text(row);
  }
  // Reached only by a value outside the enum, as each kind above returns.
  return {};
}

std::string note_text(const RecordNote& note) {
  // A team's note names its operator as its sender wrote it: who sent it
  // stands beside the name.
  const std::string sender = note.sent_by.empty() ? "" : " (sent by " + note.sent_by + ")";
  return note.time_utc + " " + note.operator_name + sender + " on " + note.computer + " (version " +
         note.tool_version + "): " + note.text;
}

}  // namespace vantrel
