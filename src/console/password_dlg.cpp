// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/password_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "widgets/star_echo.h"

// Takes one line of text behind stars and returns it as Latin-1 bytes. Closing does not empty the
// edit, so the text stays readable through PasswordText until ClearPassword runs.
TPasswordDlg::TPasswordDlg(QWidget* parent) : TFixedDialog(parent) {
  setObjectName("PasswordDlg");
  setWindowTitle(QString::fromUtf8("Paßwort-Dialog"));

  Label1 = new QLabel("Password", this);
  Label1->setObjectName("Label1");
  Password = new QLineEdit(this);
  Password->setObjectName("Password");
  EchoStars(Password);
  Label1->setBuddy(Password);

  OKBtn = NewButton("OKBtn", "OK", Accepted);
  CancelBtn = NewButton("CancelBtn", "Cancel", Rejected);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Password);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  Password->setMinimumWidth(220);
  FixSize();
}

void TPasswordDlg::showEvent(QShowEvent* event) {
  TFixedDialog::showEvent(event);
  // Set at every show, because a reused dialog could otherwise open with the focus on the button
  // pressed last.
  Password->setFocus(Qt::OtherFocusReason);
}

// Characters outside Latin-1, such as the euro sign, do not survive this conversion.
std::string TPasswordDlg::PasswordText() const { return Password->text().toLatin1().toStdString(); }

void TPasswordDlg::ClearPassword() { Password->clear(); }
