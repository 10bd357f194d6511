#pragma once

#include <QDialog>

#include "core/definitions/const_file.h"

class QLabel;
class QLineEdit;

namespace vantrel {

// Constants > Version: the version and application that the definitions
// file declares.
class FrmConstVersion : public QDialog {
  Q_OBJECT
 public:
  explicit FrmConstVersion(const Definitions& defs, QWidget* parent = nullptr);

 private:
  QLabel* Label2;
  QLineEdit* Const_File_Ver;
  QLabel* Label1;
  QLineEdit* APP_Name;
};

}  // namespace vantrel
