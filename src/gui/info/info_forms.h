#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "core/comm/connection.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class LineShape;

// Program > Version: the monitor version, the application and the serial
// number, read from the unit on `conn` while the window is built.
class FrmVersion : public QDialog {
  Q_OBJECT
 public:
  explicit FrmVersion(Connection& conn, QWidget* parent = nullptr);

 private:
  QLabel* Label2;
  QLineEdit* BL_Version;
  QLabel* Label1;
  QLineEdit* APP_Version;
  QLabel* Label3;
  QLineEdit* SN_Version;
};

// Tools > View Error: the meaning of the unit's error code byte.
class FrmErrorCode : public QDialog {
  Q_OBJECT
 public:
  explicit FrmErrorCode(Connection& conn, QWidget* parent = nullptr);

  uint8_t error_code() const { return error_code_; }

 private:
  uint8_t error_code_ = 0;
  std::string error_text_;
  QLabel* Label1;
};

// About: the program's icon, title, version and description.
class FrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit FrmAbout(QWidget* parent = nullptr);

 private:
  QLabel* picIcon;
  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblDescription;
  LineShape* Line1_1;  // grey, above
  LineShape* Line1_0;  // white, below: together an etched separator
  QPushButton* cmdOK;
};

}  // namespace vantrel
