// SPDX-License-Identifier: GPL-3.0-or-later
// TModDlg: the "MOD Name" dialog through which the setup dialog's New MOD button takes a new
// profile's name, server, port and access string. Created once and reused, so each showing
// starts with what the previous one left.
#pragma once

#include <QDialog>

#include "settings/settings_ops.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TModDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TModDlg(QWidget* parent = nullptr);

  // AuthEdit is usable exactly while "Save Password" is checked; it takes the focus when it
  // becomes usable and keeps its text when it does not.
  void SavePwCBClick();

  // What the fields hold, as a profile (as bytes): ModName, HostName, PortName, Auth (also
  // while AuthEdit is disabled) and SavePassword; the rest keeps its defaults.
  TSettings EnteredProfile() const;
  // Fills the fields from those five values of profile; AuthEdit follows the check box.
  void SetProfile(const TSettings& profile);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  // The controls in tab order; each also carries its name as objectName.
  QLineEdit* MODEdit = nullptr;
  QLineEdit* ServerEdit = nullptr;
  QLineEdit* PortEdit = nullptr;
  QCheckBox* SavePwCB = nullptr;
  QLineEdit* AuthEdit = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  QFrame* Bevel = nullptr;
  QLabel* MODLabel = nullptr;
  QLabel* ServerLabel = nullptr;
  QLabel* PortLabel = nullptr;
  QLabel* AuthLabel = nullptr;
};
