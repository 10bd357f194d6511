#include "gui/record/compare_window.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/record/operations.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

// The list as diff-constants prints it: one line per differing byte, then
// the counts.
std::string comparison_text(const ConstantsComparison& comparison) {
  std::string text;
  for (const ByteDifference& d : comparison.differences) text += difference_line(d) + "\n";
  if (!comparison.differences.empty()) text += "\n";
  return text + comparison_summary(comparison);
}

}  // namespace

CompareWindow::CompareWindow(QWidget* parent, const std::string& file_name, const std::string& note,
                             const ConstantsComparison& comparison)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("CompareWindow");
  setWindowTitle("Compare with File - " + from_cp1252(file_name));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(
      "Bytes of " + from_cp1252(file_name) + " that differ from the unit (nothing was written):",
      this);
  heading->setObjectName("heading");
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  if (!note.empty()) {
    auto* warning = new QLabel(from_cp1252(note), this);
    warning->setObjectName("application_note");
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    warning->setPalette(red);
    layout->addWidget(warning);
  }
  auto* differences = new QPlainTextEdit(this);
  differences->setObjectName("differences");
  differences->setReadOnly(true);
  differences->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  differences->setLineWrapMode(QPlainTextEdit::NoWrap);
  differences->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QString text = from_cp1252(comparison_text(comparison));
  text.chop(1);  // the last line end
  differences->setPlainText(text);
  layout->addWidget(differences);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName("buttons");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(560, 380);
}

void compare_with_file(QWidget* parent, const std::filesystem::path& path, int address_limit,
                       Definitions& defs, Connection& conn) {
  std::string text, error;
  ConstantsParse parse;
  if (!read_constants_file(path, text, parse, error)) {
    show_message(error);
    return;
  }
  const ConstantsComparisonResult result =
      compare_constants_operation(conn, parse, address_limit, defs);
  CompareWindow window(parent, display_name(path), result.note, result.comparison);
  window.exec();
}

}  // namespace vantrel
