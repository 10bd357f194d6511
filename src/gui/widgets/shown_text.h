#pragma once

#include <QString>
#include <string_view>

namespace vantrel {

// Text from the unit and its files is Windows-1252; it becomes Qt's text
// here, at the window's edge.
QString from_cp1252(std::string_view text);
// Control characters shown as U+FFFD, where they would break a line or a
// cell, or pass for other text.
QString controls_replaced(QString text);

}  // namespace vantrel
