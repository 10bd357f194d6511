/*
 * Converts between Windows-1252 and Qt's text by way of UTF-8; the validator chains both
 * directions to test input.
 */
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

std::string to_cp1252(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8_to_cp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
  // A Cyrillic letter comes back as '?', differs from the input and is refused; a typed '?'
  // passes.
  return from_cp1252(to_cp1252(input)) == input ? Acceptable : Invalid;
}

}  // namespace vantrel
