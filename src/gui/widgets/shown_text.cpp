#include "gui/widgets/shown_text.h"

#include "core/common/text.h"

namespace vantrel {

QString from_cp1252(std::string_view text) {
  return QString::fromStdString(cp1252_to_utf8(text));
}

QString controls_replaced(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
  return text;
}

}  // namespace vantrel
