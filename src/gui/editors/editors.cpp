/*
 * Maps an editor kind to its dialog class and runs that dialog modally. The window is executed
 * only after its load() succeeds; a failed load ends the call at once.
 */
#include "gui/editors/editors.h"

#include "gui/editors/d8lr.h"
#include "gui/editors/d8p1.h"
#include "gui/editors/d8sl1.h"
#include "gui/editors/d8sl2.h"

namespace vantrel {
namespace {

template <typename Editor>
void run(const UnitContext& context, int function, QWidget* parent) {
  Editor editor(context, function, parent);
  if (editor.load()) editor.exec();
}

}  // namespace

void open_editor(const EditorKindInfo& kind, const UnitContext& context, int function,
                 QWidget* parent) {
  // A kind outside these four cases falls through and opens nothing.
  switch (kind.kind) {
    case EditorKind::bit_switches:
      return run<D8LR>(context, function, parent);
    case EditorKind::signed_slider:
      return run<D8SL1>(context, function, parent);
    case EditorKind::switched_slider:
      return run<D8SL2>(context, function, parent);
    case EditorKind::picture_choice:
      return run<D8P1>(context, function, parent);
  }
}

}  // namespace vantrel
