#pragma once

#include <QWidget>

#include "core/testpanel/panel_core.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;

namespace vantrel {

class CircleShape;

// The hardware test panel: LEDs, buttons, ports and analog inputs through
// the raw exchange, single EEPROM and shared-RAM bytes, the L3 sequence and
// a tick counter. Exit hides it (the timer goes on); the close box discards
// it. It works on the unit on `conn` and keeps its raw buffer and tick
// count in `state`, which outlives it.
class FrmMain : public QWidget {
  Q_OBJECT
 public:
  FrmMain(Connection& conn, TestPanelState& state, QWidget* parent = nullptr);

 private:
  void create_controls();
  void connect_controls();

  void cmdUpdate_Click();
  void EE_Read_Click();
  void EE_Write_Click();
  void VScroll1_Change(int value);
  void VScroll1_Scroll(int value);
  void SR_VScroll_Change(int value);
  void SR_VScroll_Scroll(int value);
  void CMD_L3_Click();
  void Timer1_Timer();
  void cmdExit_Click();

  Connection& conn_;
  TestPanelState& state_;
  QGroupBox* Frame1;
  CircleShape* cButton1;
  QLabel* lblButton1;
  CircleShape* cButton2;
  QLabel* lblButton2;
  QGroupBox* Frame3;
  QCheckBox* chkLED1;
  QCheckBox* chkLED2;
  QGroupBox* Frame5;
  QProgressBar* pbAnalog1;
  QLabel* Label3;
  QLabel* lblAnalog1;
  QGroupBox* Frame2;
  QLabel* Label2;
  QPushButton* chkP0B3;
  QPushButton* chkP0B2;
  QPushButton* chkP0B1;
  QPushButton* chkP0B0;
  QGroupBox* Frame4;
  QLabel* Label1;
  QPushButton* chkP1B3;
  QPushButton* chkP1B2;
  QPushButton* chkP1B1;
  QPushButton* chkP1B0;
  QGroupBox* Frame6;
  QProgressBar* pbAnalog2;
  QLabel* Label4;
  QLabel* lblAnalog2;
  QPushButton* cmdUpdate;
  QPushButton* cmdExit;
  QLineEdit* Text1;
  QPushButton* EE_Write;
  QPushButton* EE_Read;
  QPushButton* CMD_L3;
  QLabel* Label5;
  QLineEdit* Write_Add;
  QLineEdit* Read_Add;
  QScrollBar* VScroll1;
  QLabel* Label6;
  QLineEdit* Write_Data;
  QLineEdit* Read_Data;
  QGroupBox* Frame7;
  QScrollBar* SR_VScroll;
  QLineEdit* SR_Add;
  QLabel* Label8;
  QLineEdit* SR_Data;
  QLabel* Label9;
  QLabel* Label7;
  QTimer* Timer1;
};

// Shows the hardware test panel for the unit on `conn`, modeless: created on
// the first call (and after it was closed), shown again after Exit hid it.
void show_frm_main(Connection& conn, TestPanelState& state);
// The panel while it exists (shown or hidden), else null.
FrmMain* frm_main();

}  // namespace vantrel
