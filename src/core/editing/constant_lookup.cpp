/*
 * Finds a function of the definitions by the name a person typed. The name is brought into the
 * definitions' encoding and compared exactly, then without case only if nothing matched. A single
 * match gives its index; several matches, or all names ranked by likeness when there are none,
 * fill the suggestions instead.
 */
#include "core/editing/constant_lookup.h"

#include <algorithm>
#include <numeric>

#include "core/common/text.h"

namespace vantrel {
namespace {

std::vector<int> matching(const Definitions& defs, const std::string& name, bool fold) {
  std::vector<int> found;
  for (int i = 0; i < defs.function_count; ++i) {
    const std::string& n = defs.function_names[static_cast<std::size_t>(i)];
    if (fold ? cp1252_lower(n) == cp1252_lower(name) : n == name) found.push_back(i);
  }
  return found;
}

}  // namespace

int find_constant(const Definitions& defs, const std::string& name,
                  std::vector<std::string>& nearest, std::size_t most) {
  nearest.clear();
  const std::string wanted = utf8_to_cp1252(name);
  std::vector<int> found = matching(defs, wanted, false);
  if (found.empty()) found = matching(defs, wanted, true);
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    found.resize(static_cast<std::size_t>(defs.function_count));
    std::iota(found.begin(), found.end(), 0);
    const std::string w = cp1252_lower(wanted);
    // Names holding what was typed come first, then by typing changes.
    auto away = [&](int i) {
      const std::string n = cp1252_lower(defs.function_names[static_cast<std::size_t>(i)]);
      return std::pair(n.find(w) == std::string::npos, edit_distance(n, w));
    };
    // In each pair false sorts before true, so a name containing the typed text precedes one that
    // doesn't, whatever their distances. Names with equal pairs keep the definitions' order
    // because the sort is stable.
    std::stable_sort(found.begin(), found.end(), [&](int a, int b) { return away(a) < away(b); });
  }
  for (int i : found) {
    if (nearest.size() == most) break;
    nearest.push_back(defs.function_names[static_cast<std::size_t>(i)]);
  }
  return -1;
}

}  // namespace vantrel
