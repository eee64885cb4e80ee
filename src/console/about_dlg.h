// SPDX-License-Identifier: GPL-3.0-or-later
// TAboutDlg: the Help > Info box with the program's version.
#pragma once

#include <QString>

#include "console/fixed_dialog.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;

class TAboutDlg : public TFixedDialog {
  Q_OBJECT
 public:
  explicit TAboutDlg(QWidget* parent = nullptr);

  // The caller sets the version text before showing the dialog.
  void SetVersionText(const QString& text);
  QString VersionText() const { return FVersionText; }

  // Runs on every showing: Memo1 then holds the one version line and nothing else.
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  QPushButton* Button1;   // "OK", default
  QFrame* Panel1;         // holds Memo1
  QPlainTextEdit* Memo1;  // "VERSION " and the version text
  QString FVersionText;
};
