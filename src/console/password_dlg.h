// SPDX-License-Identifier: GPL-3.0-or-later
// TPasswordDlg: asks for a profile's access string when the profile does not store it.
#pragma once

#include <string>

#include "console/fixed_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public TFixedDialog {
  Q_OBJECT
 public:
  explicit TPasswordDlg(QWidget* parent = nullptr);

  // The access string typed, as bytes; ClearPassword empties it before the dialog is shown.
  std::string PasswordText() const;
  void ClearPassword();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  QLabel* Label1;       // "Password"
  QLineEdit* Password;  // shows every character as "*"
  QPushButton* OKBtn;   // default, accepts
  QPushButton* CancelBtn;
};
