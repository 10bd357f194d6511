#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class MDIFormMain;

// The menu commands that move files: each asks for the file and shows the
// log window; the work itself is done by the core.
void load_firmware_from_menu(MDIFormMain& main);   // Program > Load
void load_constants_from_menu(MDIFormMain& main);  // Constants > Load
void save_constants_from_menu(MDIFormMain& main);  // Constants > Save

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
