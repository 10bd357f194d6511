#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

namespace vantrel {

// Text from the unit and its files is Windows-1252; it becomes Qt's text
// here, at the window's edge.
QString from_cp1252(std::string_view text);
// Control characters shown as U+FFFD, where they would break a line or a
// cell, or pass for other text.
QString controls_replaced(QString text);

// Text typed by the user as Windows-1252, the text the record and the files
// keep; a character it lacks becomes '?'.
std::string to_cp1252(const QString& text);

// Takes only the characters Windows-1252 has, so that a text typed for the
// record is kept as it was typed.
class Cp1252Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace vantrel
