// SPDX-License-Identifier: GPL-3.0-or-later
// TAlertsDlg: Options > Alerts..., the words and phrases the text log watches for, each with
// its colour and whether the desktop is told when a line holds it.
#pragma once

#include "console/fixed_dialog.h"
#include "settings/settings_ops.h"

class QPushButton;
class QTableWidget;
class TColorCombo;

class TAlertsDlg : public TFixedDialog {
  Q_OBJECT
 public:
  explicit TAlertsDlg(QWidget* parent = nullptr);

  // Columns of AlertsList.
  enum { kTextColumn, kColorColumn, kNotifyColumn };

  // Fills the list from alerts (before showing).
  void SetAlerts(const TAlerts& alerts);
  // The list as the operator left it; rows without text are left out.
  TAlerts EditedAlerts() const;

  // Adds a row (red, no notification) and starts editing its text.
  void AddBtnClick();
  // Removes the current row.
  void RemoveBtnClick();
  // The colour list of row.
  TColorCombo* RowColor(int row) const;

 protected:
  // OK takes the text of a row still being edited too.
  void done(int result) override;

 private:
  friend class TDialogAccess;

  QTableWidget* AlertsList = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* RemoveBtn = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  void AddRow(const TAlert& alert);
};
