#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <filesystem>

#include "gui/main/recent_files.h"
#include "gui/widgets/file_names.h"

class QWidget;

namespace vantrel {

class MDIFormMain;

// The menu commands that move files: each asks for the file and shows the
// log window; the work itself is done by the core.
void load_firmware_from_menu(MDIFormMain& main);   // Program > Load
void load_constants_from_menu(MDIFormMain& main);  // Constants > Load
void save_constants_from_menu(MDIFormMain& main);  // Constants > Save
// Constants > Compare with File: the file chosen reviewed against the unit,
// only the constants checked there loaded.
void compare_constants_from_menu(MDIFormMain& main);
// The same review of `path` without the dialog (a backup from the service
// record), over `parent`.
void review_constants_file(MDIFormMain& main, const std::filesystem::path& path, QWidget* parent);
// Constants > Load without the dialog: a backup from the service record.
void load_constants_into_unit(MDIFormMain& main, const std::filesystem::path& path);

// An entry of the recent files of the Program or the Constants menu: loaded
// as Program > Load or Constants > Load loads the file chosen in its
// dialog. One that is not there any more, or is no longer a file (a folder,
// a FIFO), is taken off the list with a message that says which.
void load_recent_file(MDIFormMain& main, TransferFileKind kind, const QString& file);

// Files dropped on the main window: one HEX file, or one constants file, is
// loaded as from its recent entry once the user says Yes to loading it (No
// is the default). Anything else is refused with a message.
void load_dropped_files(MDIFormMain& main, const QList<QUrl>& urls);

}  // namespace vantrel
