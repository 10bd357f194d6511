#include "shell/admin.h"

// Placeholder until the hashed code file is written.
namespace vantrel {

bool admin_code_matches(const std::string&, const std::string&) { return false; }

bool valid_admin_code(const std::string& code) {
  if (code.size() != 8) return false;
  for (char c : code)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool store_admin_code(const std::string&, const std::string&, std::string& error) {
  error = "not available yet";
  return false;
}

}  // namespace vantrel
