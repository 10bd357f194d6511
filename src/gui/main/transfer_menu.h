#pragma once

#include <QString>
#include <filesystem>

class QWidget;

namespace vantrel {

class MDIFormMain;

// The menu commands that move files: each asks for the file and shows the
// log window; the work itself is done by the core.
void load_firmware_from_menu(MDIFormMain& main);   // Program > Load
void load_constants_from_menu(MDIFormMain& main);  // Constants > Load
void save_constants_from_menu(MDIFormMain& main);  // Constants > Save
// Constants > Compare with File: writes nothing.
void compare_constants_from_menu(MDIFormMain& main);
// Constants > Load without the dialog: a backup from the service record.
void load_constants_into_unit(MDIFormMain& main, const std::filesystem::path& path);

// How the commands ask for a file: an open or save dialog starting in
// `directory` with no file name preset and one filter. An empty result means
// the user cancelled.
enum class FileDialogKind { open, save };
using TransferFileDialog = QString (*)(QWidget* parent, FileDialogKind kind,
                                       const QString& directory, const QString& filter);

// Replaces the dialog (tests answer it themselves); nullptr restores the
// standard one.
void set_transfer_file_dialog(TransferFileDialog dialog);

}  // namespace vantrel
