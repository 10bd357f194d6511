#pragma once

#include <QDialog>
#include <vector>

#include "core/info/unit_search.h"

class QDialogButtonBox;
class QLabel;
class QTreeWidget;

namespace vantrel {

// Start-up with several units attached: which one to work on. Lists each
// unit's device number and serial number; a unit another program holds is
// listed as held and cannot be chosen.
class UnitChooserWindow : public QDialog {
  Q_OBJECT
 public:
  explicit UnitChooserWindow(const std::vector<AttachedUnit>& units, QWidget* parent = nullptr);

  // The device number of the unit chosen; -1 while none that can be chosen
  // is current.
  int chosen() const;

 private:
  void update_ok();

  QLabel* prompt_;
  QTreeWidget* unit_list_;
  QDialogButtonBox* buttons_;
};

// The window program's answer to several units at start-up: asks, modal,
// and returns the device number chosen, or -1 for Cancel.
int choose_unit_at_start_up(const std::vector<AttachedUnit>& units);

}  // namespace vantrel
