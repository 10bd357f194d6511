#pragma once

#include <QFrame>
#include <QStyledItemDelegate>
#include <array>
#include <string>

#include "core/editing/constant_value.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace vantrel {

class ConstantsModel;

// Edits one constant's value in its table cell, with the parts its kind
// needs: eight check boxes named after the bits, each saying what its state
// means; a spin box for the slider value, which refuses a number beyond
// the limits in red beside it and keeps it as typed; a choice of setting
// (with its picture, for a picture choice) and, for a switched slider, the
// spin box beside it. Tab and Shift+Tab go round the parts, Up and Down
// move between the bits, Escape drops the edit.
class ValueEditor : public QFrame {
  Q_OBJECT
 public:
  // `app_dir` is the program folder, where the pictures are.
  ValueEditor(const ConstantDefinition& def, const ConstantValue& start, const std::string& app_dir,
              QWidget* parent);
  ConstantValue value() const;

  std::array<QCheckBox*, 8> bits{};
  QComboBox* setting = nullptr;
  QSpinBox* number = nullptr;
  QLabel* refusal = nullptr;  // why the number typed is not taken

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void add_bits();
  void add_setting(const std::string& app_dir);
  void add_number();
  bool number_refused() const;
  void check_number();
  void restore_start();

  ConstantDefinition def_;
  ConstantValue start_;
  QList<QWidget*> parts_;
};

// Puts a ValueEditor in the value column and hands every change to the
// model as it is made.
class ValueDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  ValueDelegate(ConstantsModel& model, std::string app_dir, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  ConstantsModel& model_;
  std::string app_dir_;
};

}  // namespace vantrel
