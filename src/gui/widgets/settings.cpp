/*
 * Opens the per-user settings; each call gives the caller an object to own.
 */
#include "gui/widgets/settings.h"

namespace vantrel {

std::unique_ptr<QSettings> program_settings() {
  return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope, "Vantrel",
                                     "Vantrel");
}

}  // namespace vantrel
