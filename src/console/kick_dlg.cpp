// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/kick_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// Builds the kick or ban dialog and ties the minutes box to the ban tick through the toggled
// signal. A caller narrows the choice with SetBanAllowed and SetBanRange, then reads BanChosen
// before BanMinutes, which returns the box's value even when no ban is ticked.
TKickDlg::TKickDlg(QWidget* parent) : TFixedDialog(parent) {
  setObjectName("KickDlg");
  setWindowTitle("Kick or Ban User");

  Label2 = new QLabel(R"(Click "OK" to Kick User or Check "Ban User" to Ban)", this);
  Label2->setObjectName("Label2");
  Label2->setTextFormat(Qt::PlainText);
  BanCB = new QCheckBox("Ban User", this);
  BanCB->setObjectName("BanCB");
  Label1 = new QLabel("Time to Ban (0 for ever)", this);
  Label1->setObjectName("Label1");
  Label1->setTextFormat(Qt::PlainText);
  TimeSE = new QSpinBox(this);
  TimeSE->setObjectName("TimeSE");
  TimeSE->setRange(0, 60);
  TimeSE->setValue(0);
  TimeSE->setEnabled(false);
  Label1->setBuddy(TimeSE);
  connect(BanCB, &QCheckBox::toggled, this, [this] { BanCBClick(); });

  OKBtn = NewButton("OKBtn", "OK", Accepted);
  CancelBtn = NewButton("CancelBtn", "Cancel", Rejected);

  auto* choice = new QGridLayout;
  choice->addWidget(BanCB, 0, 0, 1, 2);
  choice->addWidget(Label1, 1, 0);
  choice->addWidget(TimeSE, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label2);
  layout->addLayout(choice);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  FixSize();
}

void TKickDlg::BanCBClick() { TimeSE->setEnabled(BanCB->isChecked()); }

bool TKickDlg::BanChosen() const { return BanCB->isChecked(); }

int TKickDlg::BanMinutes() const { return TimeSE->value(); }

void TKickDlg::SetBanAllowed(bool on) { BanCB->setEnabled(on); }

void TKickDlg::SetBanRange(int leastMinutes, int offeredMinutes) {
  // The minimum goes first, so the offer is held to the new range: going from a least of 10 to 0
  // with 5 offered gives 5, where the other order would leave 10. An offer of 90 ends at the
  // maximum of 60.
  TimeSE->setMinimum(leastMinutes);
  TimeSE->setValue(offeredMinutes);
}
