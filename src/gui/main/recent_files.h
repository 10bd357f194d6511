#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace vantrel {

// The two kinds of files the menus move. Each has its own recent files and
// its own folder for the file dialogs, kept in the user's settings.
enum class TransferFileKind { hex, constants };

inline constexpr int kRecentFileCount = 5;

// The recent files of `kind`, the latest first.
QStringList recent_files(TransferFileKind kind);
// `file` goes to the top of its kind's list (once), the oldest beyond
// kRecentFileCount drop off the end.
void add_recent_file(TransferFileKind kind, const QString& file);
void remove_recent_file(TransferFileKind kind, const QString& file);

// The folder a file dialog of `kind` starts in: the last one chosen in a
// dialog of that kind, while it is there; else the program's folder when
// files can be made in it (a copy unpacked where its user can write); else,
// for an installed program, the user's documents folder.
QString dialog_start_folder(TransferFileKind kind, const std::string& app_dir);
// The folder of `file`, chosen in a dialog of `kind`, is where its next
// dialog starts.
void remember_dialog_folder(TransferFileKind kind, const QString& file);

}  // namespace vantrel
