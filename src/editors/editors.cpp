/*
 * Answers false for every type keyword and opens no editor.
 */
#include "editors/editors.h"

namespace vantrel {

bool open_editor(const std::string&, QWidget*) { return false; }

}  // namespace vantrel
