#include "gui/widgets/file_names.h"

#include <QByteArray>
#include <QFile>

namespace vantrel {

std::filesystem::path path_from_qstring(const QString& name) {
#ifdef _WIN32
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

QString qstring_from_path(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

QString qstring_from_file_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return qstring_from_path(path.string());
#endif
}

}  // namespace vantrel
