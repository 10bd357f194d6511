#pragma once

#include "core/editing/editor_kinds.h"
#include "core/program/program.h"

class QWidget;

namespace vantrel {

// Opens, modally, the editor of `kind` for function `function` of
// context.defs. An editor whose block cannot be read has said so and is not
// shown.
void open_editor(const EditorKindInfo& kind, const UnitContext& context, int function,
                 QWidget* parent);

}  // namespace vantrel
