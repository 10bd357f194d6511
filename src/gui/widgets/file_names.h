#pragma once

#include <QString>
#include <filesystem>
#include <string>

class QWidget;

namespace vantrel {

// File names cross between Qt and the standard library in the platform's own
// encoding: UTF-16 on Windows, the locale's bytes elsewhere.
std::filesystem::path path_from_qstring(const QString& name);
QString qstring_from_path(const std::string& name);
QString qstring_from_file_path(const std::filesystem::path& path);

// How the commands ask for a file: an open or save dialog starting in
// `directory` with no file name preset and one filter. An empty result means
// the user cancelled.
enum class FileDialogKind { open, save };
using TransferFileDialog = QString (*)(QWidget* parent, FileDialogKind kind,
                                       const QString& directory, const QString& filter);
QString ask_for_file(QWidget* parent, FileDialogKind kind, const QString& directory,
                     const QString& filter);

// Replaces the dialog (tests answer it themselves); nullptr restores the
// standard one.
void set_transfer_file_dialog(TransferFileDialog dialog);

}  // namespace vantrel
