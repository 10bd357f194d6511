#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Who made a row of the service record, on which computer, with which
// version of the tool: each row and each note carries them. Texts in
// Windows-1252, as the record keeps every text.
struct RecordIdentity {
  std::string operator_name;
  std::string computer;
  std::string tool_version;
};

// Where the operator's name may come from, in the order they count: the
// command line's --operator, VANTREL_OPERATOR, the window program's
// Operator field, the login name. Empty for one not given.
struct OperatorSources {
  std::string option;
  std::string environment;
  std::string window_field;
  std::string login;
};

// The first source that names someone (blanks around it taken off);
// "unknown" when none does.
std::string chosen_operator(const OperatorSources& sources);

// VANTREL_OPERATOR, and the name the user logged in with; empty when there
// is none.
std::string operator_from_environment();
std::string login_name();
// The computer's name; "unknown" when the system gives none.
std::string computer_name();

// This computer and this version of the tool, with the operator chosen from
// `option` and `window_field` and the others.
RecordIdentity record_identity(std::string_view option, std::string_view window_field = {});

// A version 4 UUID ("3f2c0a9e-8d1b-4c7e-9a35-0b6f1d2e4c8a") from the
// system's random source: the id of a row or a note, unique across every
// computer's records.
std::string random_uuid();
// Whether `text` has a UUID's form: 36 characters, hexadecimal digits with
// dashes after the 8th, 12th, 16th and 20th.
bool uuid_text(std::string_view text);

}  // namespace vantrel
