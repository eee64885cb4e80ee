// SPDX-License-Identifier: GPL-3.0-or-later
// TKickDlg: the kick or ban choice for one player. Created once and reused, so "Ban User"
// and the minutes keep the operator's last choice.
#pragma once

#include "console/fixed_dialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TKickDlg : public TFixedDialog {
  Q_OBJECT
 public:
  explicit TKickDlg(QWidget* parent = nullptr);

  // Keeps TimeSE enabled exactly while BanCB is ticked; runs on every change of BanCB,
  // whether the operator or the program made it.
  void BanCBClick();

  // What the operator chose: a ban (else a kick), and its minutes (0: for ever).
  bool BanChosen() const;
  int BanMinutes() const;
  // Whether a ban may be chosen at all, and the least ban the level allows with the length
  // offered first.
  void SetBanAllowed(bool on);
  void SetBanRange(int leastMinutes, int offeredMinutes);

 private:
  friend class TDialogAccess;

  QCheckBox* BanCB;  // "Ban User"
  QSpinBox* TimeSE;  // ban length in minutes, 0..60; 0 bans for ever
  QLabel* Label1;    // "Time to Ban (0 for ever)"
  QLabel* Label2;    // how to choose
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
