#pragma once

#include <string>

class QWidget;

namespace vantrel {

// Opens, modally, the editor whose type keyword is `type` ("D8LR", "D8SL1",
// "D8SL2", "D8P1", compared exactly) for the selected function. Returns false
// and opens nothing for any other type.
bool open_editor(const std::string& type, QWidget* parent);

}  // namespace vantrel
