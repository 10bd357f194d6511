#pragma once

#include <QSettings>
#include <memory>

namespace vantrel {

// The user's settings of the window program (on Linux
// ~/.config/Vantrel/Vantrel.conf, on Windows the registry), read afresh each
// time: another copy of the program may have changed them. In the default
// format, so that tests can keep them in a file of their own on every system.
std::unique_ptr<QSettings> program_settings();

}  // namespace vantrel
