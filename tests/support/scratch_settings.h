#pragma once

#include <QSettings>
#include <QString>

#include "support/sim_unit.h"

namespace vantrel::test {

// Points the user's settings of a window test program at a scratch folder
// while it lives, so that the user's own (the safety net turned on, say)
// play no part and the tests leave nothing behind.
class ScratchSettings {
 public:
  ScratchSettings() {
    // A file on every system: on Windows the program's native settings are
    // the registry, which every test program under one user would share.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    const QString path = QString::fromStdString(dir_.path().string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
  }

  QString path() const { return QString::fromStdString(dir_.path().generic_string()); }

 private:
  TempDir dir_;
};

}  // namespace vantrel::test
