/*
 * Stores recent file names and dialog folders in the program's settings, under separate keys for
 * each kind of file. Nothing is cached between calls: a list is read from the settings, edited and
 * written back whole. Names are made absolute before they are compared, so a relative name still
 * matches its stored entry.
 */
#include "gui/main/recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <memory>

#include "core/common/file_io.h"
#include "gui/widgets/file_names.h"
#include "gui/widgets/settings.h"

namespace vantrel {
namespace {

QString recent_key(TransferFileKind kind) {
  return kind == TransferFileKind::hex ? "recentFiles/hex" : "recentFiles/constants";
}

QString folder_key(TransferFileKind kind) {
  return kind == TransferFileKind::hex ? "dialogFolders/hex" : "dialogFolders/constants";
}

// Passing an error_code makes a missing or unreadable path count as no folder instead of throwing.
bool is_folder(const QString& name) {
  std::error_code ec;
  return !name.isEmpty() && std::filesystem::is_directory(path_from_qstring(name), ec);
}

// Windows' file names are the same file in any letter case.
constexpr Qt::CaseSensitivity kNameCase =
#ifdef _WIN32
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

void keep_recent(TransferFileKind kind, const QStringList& files) {
  auto kept = program_settings();
  kept->setValue(recent_key(kind), files);
  kept->sync();
}

}  // namespace

QStringList recent_files(TransferFileKind kind) {
  QStringList files = program_settings()->value(recent_key(kind)).toStringList();
  // Dropped before the cut, so that empty entries do not use up places in the list.
  files.removeAll(QString());
  return files.mid(0, kRecentFileCount);
}

void add_recent_file(TransferFileKind kind, const QString& file) {
  const QString name = QFileInfo(file).absoluteFilePath();
  QStringList files = recent_files(kind);
  // Removing before prepending moves a known file up instead of listing it twice: with A B C D E
  // stored, adding C gives C A B D E, while adding F gives F A B C D.
  files.removeIf([&](const QString& f) { return f.compare(name, kNameCase) == 0; });
  files.prepend(name);
  keep_recent(kind, files.mid(0, kRecentFileCount));
}

void remove_recent_file(TransferFileKind kind, const QString& file) {
  // The list holds names as add_recent_file made them ('/' between parts).
  const QString name = QFileInfo(file).absoluteFilePath();
  QStringList files = recent_files(kind);
  files.removeIf([&](const QString& f) { return f.compare(name, kNameCase) == 0; });
  keep_recent(kind, files);
}

QString dialog_start_folder(TransferFileKind kind, const std::string& app_dir) {
  const QString chosen = program_settings()->value(folder_key(kind)).toString();
  // The remembered folder may have been deleted or unmounted since, so it is tested each time.
  if (is_folder(chosen)) return chosen;
  // Installed, the program's folder is the system's: a save there fails, or
  // as root replaces the files shipped with the program.
  if (folder_takes_new_files(std::filesystem::path(app_dir))) return qstring_from_path(app_dir);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents location can be empty or not created yet; the home folder then serves.
  return is_folder(documents) ? documents : QDir::homePath();
}

void remember_dialog_folder(TransferFileKind kind, const QString& file) {
  auto kept = program_settings();
  kept->setValue(folder_key(kind), QFileInfo(file).absolutePath());
  kept->sync();
}

}  // namespace vantrel
