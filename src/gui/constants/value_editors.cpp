#include "gui/constants/value_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/editing/picture_file.h"
#include "gui/constants/constants_model.h"
#include "gui/editors/editor_parts.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

// The picture of a setting as a small icon; none when it cannot be read.
QIcon picture_icon(const std::string& app_dir, const std::string& name) {
  std::string bytes;
  QPixmap pixmap;
  if (!read_picture_file(picture_path(app_dir, name), bytes) ||
      !pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                           static_cast<uint>(bytes.size())))
    return {};
  return QIcon(pixmap);
}

// A spin box that keeps a whole number typed beyond its limits, for the
// editor to refuse visibly, instead of dropping the key that went beyond.
class LimitedNumber : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  QValidator::State validate(QString& text, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    static const QRegularExpression whole("^[+-]?[0-9]{1,6}$");
    return whole.match(text.trimmed()).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
  }
};

bool is_enter(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

ValueEditor::ValueEditor(const ConstantDefinition& def, const ConstantValue& start,
                         const std::string& app_dir, QWidget* parent)
    : QFrame(parent), def_(def), start_(start) {
  setObjectName("ValueEditor");
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  if (is_kind(def, EditorKind::bit_switches)) add_bits();
  if (is_kind(def, EditorKind::switched_slider) || is_kind(def, EditorKind::picture_choice))
    add_setting(app_dir);
  if (def.kind && def.kind->has_slider()) add_number();
  if (!parts_.isEmpty()) setFocusProxy(parts_.front());
  for (QWidget* part : parts_) part->installEventFilter(this);
}

void ValueEditor::add_bits() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  for (int k = 0; k < 8; ++k) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QString("bit%1").arg(k));
    box->setChecked((start_.bits >> k) & 1);
    layout->addWidget(box);
    // Each box says what its state means, as the editor's two columns do.
    const auto show_meaning = [this, box, k](bool set) {
      const auto at = static_cast<std::size_t>(k);
      QString text = QString::number(k) + "  " + from_cp1252(def_.captions[at]);
      if (def_.columns.size() == 2) text += ": " + from_cp1252(def_.columns[set ? 0 : 1]);
      box->setText(text);
    };
    show_meaning(box->isChecked());
    connect(box, &QCheckBox::toggled, this, show_meaning);
    connect(box, &QCheckBox::toggled, this, &ValueEditor::changed);
    bits[static_cast<std::size_t>(k)] = box;
  }
  parts_ = {bits.begin(), bits.end()};
}

void ValueEditor::add_setting(const std::string& app_dir) {
  setting = new QComboBox(this);
  setting->setObjectName("setting");
  for (std::size_t i = 0; i < 2; ++i) {
    const QIcon icon =
        def_.pictures.size() == 2 ? picture_icon(app_dir, def_.pictures[i]) : QIcon();
    setting->addItem(icon, from_cp1252(def_.captions[i]));
  }
  setting->setIconSize(QSize(32, 32));
  setting->setCurrentIndex(start_.first_setting ? 0 : 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(setting, 1);
  connect(setting, &QComboBox::currentIndexChanged, this, &ValueEditor::changed);
  parts_ << setting;
}

void ValueEditor::add_number() {
  number = new LimitedNumber(this);
  number->setObjectName("number");
  number->setRange(def_.limits.minimum, def_.limits.maximum);
  number->setValue(start_.number);
  // A typed number counts once it is whole (Enter, Tab, leaving the box), so
  // that the 7 of a 75 being typed is never taken for the value.
  number->setKeyboardTracking(false);
  refusal = new QLabel(this);
  refusal->setObjectName("refusal");
  refusal->setTextFormat(Qt::PlainText);
  QPalette red = refusal->palette();
  red.setColor(QPalette::WindowText, QColor(192, 0, 0));
  refusal->setPalette(red);
  refusal->hide();
  if (!layout()) new QHBoxLayout(this);
  layout()->setContentsMargins(2, 2, 2, 2);
  layout()->addWidget(number);
  layout()->addWidget(refusal);
  connect(number, &QSpinBox::valueChanged, this, &ValueEditor::changed);
  connect(number->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
          &ValueEditor::check_number);
  parts_ << number;
  if (!setting) return;
  // As in the switched slider's editor, the value belongs to the second
  // setting: greyed (and still written) while the first is chosen.
  number->setEnabled(setting->currentIndex() == 1);
  connect(setting, &QComboBox::currentIndexChanged, number,
          [this](int index) { number->setEnabled(index == 1); });
}

ConstantValue ValueEditor::value() const {
  ConstantValue v = start_;
  for (std::size_t k = 0; k < 8; ++k) {
    if (!bits[k]) continue;
    const auto mask = static_cast<uint8_t>(1u << k);
    v.bits = bits[k]->isChecked() ? static_cast<uint8_t>(v.bits | mask)
                                  : static_cast<uint8_t>(v.bits & ~mask);
  }
  if (setting) v.first_setting = setting->currentIndex() == 0;
  if (number) v.number = number->value();
  return v;
}

bool ValueEditor::number_refused() const {
  return number && !number->hasAcceptableInput();
}

// A number that is not taken says why, beside the box, in red; the text
// stays as typed. Only the kinds with a number have the box and its label.
void ValueEditor::check_number() {
  if (!number) return;
  const bool refused = number_refused();
  if (refused) {
    const QString typed = number->text().trimmed();
    bool whole = false;
    typed.toInt(&whole);
    const QString limits = QString::fromStdString(format_limits(def_));
    refusal->setText(whole ? typed + " is outside " + limits : "a number in " + limits);
  }
  if (refused == refusal->isVisible()) return;
  refusal->setVisible(refused);
  QPalette p = number->palette();
  p.setColor(QPalette::Base, refused ? QColor(255, 220, 220) : palette().color(QPalette::Base));
  number->setPalette(p);
  resize(std::max(width(), sizeHint().width()), height());
}

// Back to the value the editing began with: Escape drops the whole edit.
void ValueEditor::restore_start() {
  for (std::size_t k = 0; k < 8; ++k)
    if (bits[k]) bits[k]->setChecked((start_.bits >> k) & 1);
  if (setting) setting->setCurrentIndex(start_.first_setting ? 0 : 1);
  if (number) number->setValue(start_.number);
  check_number();
  emit changed();
}

// Tab and Shift+Tab stay inside, from part to part and round again; the
// arrow keys go up and down the bits. A refused number keeps the focus
// until it is corrected or Escape drops it.
bool ValueEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Escape) {
    restore_start();
    return false;  // and the table closes the editor
  }
  if (watched == number && number_refused() &&
      (is_enter(key) || key == Qt::Key_Tab || key == Qt::Key_Backtab))
    return true;
  if (watched == number && key == Qt::Key_Tab) number->interpretText();
  const auto at = parts_.indexOf(static_cast<QWidget*>(watched));
  const auto n = parts_.size();
  qsizetype to = -1;
  if (key == Qt::Key_Tab) to = (at + 1) % n;
  if (key == Qt::Key_Backtab) to = (at + n - 1) % n;
  if (bits[0] && key == Qt::Key_Down) to = std::min(at + 1, n - 1);
  if (bits[0] && key == Qt::Key_Up) to = std::max(at - 1, qsizetype{0});
  if (at < 0 || to < 0) return false;
  parts_[to]->setFocus(key == Qt::Key_Backtab || key == Qt::Key_Up ? Qt::BacktabFocusReason
                                                                   : Qt::TabFocusReason);
  return true;
}

ValueDelegate::ValueDelegate(ConstantsModel& model, std::string app_dir, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), app_dir_(std::move(app_dir)) {}

QWidget* ValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex& index) const {
  const auto row = static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt());
  const ConstantTable& table = model_.table();
  const ConstantDefinition& def = table.rows().at(row).def;
  auto* editor =
      new ValueEditor(def, editor_value(def, table.current_bytes(row)), app_dir_, parent);
  // Every change counts at once: marked in its row, and Write finds it.
  connect(editor, &ValueEditor::changed, this,
          [this, editor] { emit const_cast<ValueDelegate*>(this)->commitData(editor); });
  return editor;
}

// The editor starts from the value given when it was made and is the only
// one changing it meanwhile.
void ValueDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void ValueDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                 const QModelIndex& index) const {
  const auto row = static_cast<std::size_t>(index.data(ConstantsModel::kRowRole).toInt());
  model_.change(row, static_cast<ValueEditor*>(editor)->value());
}

// The editor takes the room it needs from the cell's corner on.
void ValueDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
  const QSize hint = editor->sizeHint();
  QRect r(option.rect.topLeft(), QSize(std::max(hint.width(), option.rect.width()),
                                       std::max(hint.height(), option.rect.height())));
  const QRect room = editor->parentWidget()->rect();
  if (r.bottom() > room.bottom()) r.moveTop(std::max(0, room.bottom() - r.height() + 1));
  editor->setGeometry(r);
}

}  // namespace vantrel
