#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace vantrel {

// File names cross between Qt and the standard library in the platform's own
// encoding: UTF-16 on Windows, the locale's bytes elsewhere.
std::filesystem::path path_from_qstring(const QString& name);
QString qstring_from_path(const std::string& name);
QString qstring_from_file_path(const std::filesystem::path& path);

}  // namespace vantrel
