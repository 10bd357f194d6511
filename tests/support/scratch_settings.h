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
    const QString path = QString::fromStdString(dir_.path().string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
  }

 private:
  TempDir dir_;
};

}  // namespace vantrel::test
