#pragma once

#include <QDialog>
#include <filesystem>
#include <string>

#include "core/comm/connection.h"
#include "core/definitions/const_file.h"
#include "core/transfer/constants_compare.h"

namespace vantrel {

// Constants ▸ Compare with File: the bytes of a constants file that differ
// from the unit, each with the constant at its address, as diff-constants
// lists them. Shows what the comparison found; reads nothing itself.
class CompareWindow : public QDialog {
  Q_OBJECT
 public:
  // `file_name` and `note` are Windows-1252 text; `note` (empty for none)
  // stands above the list.
  CompareWindow(QWidget* parent, const std::string& file_name, const std::string& note,
                const ConstantsComparison& comparison);
};

// Reads the constants file at `path`, compares it with the unit (reading
// only) and shows the result, modal. A file that cannot be read or is
// malformed gives its message and the unit is not asked.
void compare_with_file(QWidget* parent, const std::filesystem::path& path, int address_limit,
                       Definitions& defs, Connection& conn);

}  // namespace vantrel
