#include "gui/editors/editors.h"

#include "core/definitions/const_file.h"
#include "gui/editors/d8lr.h"
#include "gui/editors/d8p1.h"
#include "gui/editors/d8sl1.h"
#include "gui/editors/d8sl2.h"

namespace vantrel {
namespace {

// Loads the editor and runs it modally; an editor whose block cannot be read
// has said so and is not shown.
template <typename Editor>
void run(QWidget* parent) {
  Editor editor(definitions().selected_function, parent);
  if (editor.load()) editor.exec();
}

}  // namespace

bool open_editor(const std::string& type, QWidget* parent) {
  if (type == "D8LR")
    run<D8LR>(parent);
  else if (type == "D8SL1")
    run<D8SL1>(parent);
  else if (type == "D8SL2")
    run<D8SL2>(parent);
  else if (type == "D8P1")
    run<D8P1>(parent);
  else
    return false;
  return true;
}

}  // namespace vantrel
