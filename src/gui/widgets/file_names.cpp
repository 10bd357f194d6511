#include "gui/widgets/file_names.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>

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

namespace {

QString standard_dialog(QWidget* parent, FileDialogKind kind, const QString& directory,
                        const QString& filter) {
  if (kind == FileDialogKind::open)
    return QFileDialog::getOpenFileName(parent, QString(), directory, filter);
  // The filter's extension ("Constant files (*.cst)") goes on a name typed
  // without one before the dialog looks for an existing file, so that it
  // asks before the file really written is replaced.
  QFileDialog dialog(parent, QString(), directory, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const qsizetype dot = filter.lastIndexOf("(*.");
  if (dot >= 0) dialog.setDefaultSuffix(filter.mid(dot + 3).chopped(1));
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

TransferFileDialog g_dialog = standard_dialog;

}  // namespace

QString ask_for_file(QWidget* parent, FileDialogKind kind, const QString& directory,
                     const QString& filter) {
  return g_dialog(parent, kind, directory, filter);
}

void set_transfer_file_dialog(TransferFileDialog dialog) {
  g_dialog = dialog ? dialog : standard_dialog;
}

}  // namespace vantrel
