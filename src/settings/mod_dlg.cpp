// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/mod_dlg.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/dialog_placement.h"
#include "widgets/access_keys.h"
#include "widgets/star_echo.h"

namespace {
// Edits five values of one MOD profile, converting between the dialog's fields and a TSettings.
// The constructor builds the widgets and connects their signals; SetProfile then fills the fields
// and EnteredProfile reads them back. Neither touches the settings store, so saving is left to the
// caller. SavePwCB decides whether AuthEdit is enabled: SavePwCBClick keeps the two in step when
// the box toggles, SetProfile when a profile is loaded.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* LabelFor(QWidget* buddy, const char* name, const char* text) {
  auto* label = Named(new QLabel(text), name);
  // Qt honours a buddy's access key only in plain text: with "Por&t:", Alt+T moves the focus to
  // PortEdit.
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  return label;
}

// Latin-1 maps each byte to one character, so stored bytes survive the round trip through Bytes;
// typed characters beyond Latin-1 do not.
QString Shown(const std::string& bytes) { return QString::fromLatin1(bytes); }
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
}  // namespace

TModDlg::TModDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("ModDlg");
  setWindowTitle("MOD Name");

  // These are real texts, not placeholders: left untouched, "valve" is returned as ModName.
  MODEdit = Named(new QLineEdit("valve"), "MODEdit");
  ServerEdit = Named(new QLineEdit("Server"), "ServerEdit");
  PortEdit = Named(new QLineEdit("Port"), "PortEdit");
  SavePwCB = Named(new QCheckBox("Save Password"), "SavePwCB");
  AuthEdit = Named(new QLineEdit("AuthEdit"), "AuthEdit");
  EchoStars(AuthEdit);
  AuthEdit->setEnabled(false);
  OKBtn = Named(new QPushButton("OK"), "OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = Named(new QPushButton("Cancel"), "CancelBtn");

  MODLabel = LabelFor(MODEdit, "MODLabel", "&Name of MOD");
  ServerLabel = LabelFor(ServerEdit, "ServerLabel", "Server:");
  PortLabel = LabelFor(PortEdit, "PortLabel", "Por&t:");
  AuthLabel = LabelFor(AuthEdit, "AuthLabel", "Auth:");

  Bevel = Named(new QFrame, "Bevel");
  Bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* fields = new QVBoxLayout(Bevel);
  for (QWidget* w :
       std::initializer_list<QWidget*>{MODLabel, MODEdit, ServerLabel, ServerEdit, PortLabel,
                                       PortEdit, SavePwCB, AuthLabel, AuthEdit})
    fields->addWidget(w);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Bevel);
  layout->addLayout(buttons);

  // The layouts above have by now given the widgets their parents; setTabOrder needs both widgets
  // in the same window.
  setTabOrder(MODEdit, ServerEdit);
  setTabOrder(ServerEdit, PortEdit);
  setTabOrder(PortEdit, SavePwCB);
  setTabOrder(SavePwCB, AuthEdit);
  setTabOrder(AuthEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  GiveButtonAccessKeys(this);

  connect(SavePwCB, &QCheckBox::toggled, this, [this] { SavePwCBClick(); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  FixDialogSize(this);
}

void TModDlg::SavePwCBClick() {
  const bool on = SavePwCB->isChecked();
  AuthEdit->setEnabled(on);
  // Must follow setEnabled, since a disabled widget does not accept the focus.
  if (on) AuthEdit->setFocus(Qt::OtherFocusReason);
}

TSettings TModDlg::EnteredProfile() const {
  // UnopenedAuth and KeepReconnecting have no field here, so they come back empty and false even
  // after SetProfile was given a profile that had them set.
  TSettings entered;
  entered.ModName = Bytes(MODEdit->text());
  entered.HostName = Bytes(ServerEdit->text());
  entered.PortName = Bytes(PortEdit->text());
  entered.Auth = Bytes(AuthEdit->text());
  entered.SavePassword = SavePwCB->isChecked();
  return entered;
}

void TModDlg::SetProfile(const TSettings& profile) {
  MODEdit->setText(Shown(profile.ModName));
  ServerEdit->setText(Shown(profile.HostName));
  PortEdit->setText(Shown(profile.PortName));
  AuthEdit->setText(Shown(profile.Auth));
  {
    // The program's own change: the focus stays where it is.
    const QSignalBlocker quiet(SavePwCB);
    SavePwCB->setChecked(profile.SavePassword);
  }
  // With the signal blocked SavePwCBClick does not run, so the enabled state is set here.
  AuthEdit->setEnabled(profile.SavePassword);
}

void TModDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Restoring a minimised dialog is no new showing: the operator's place stays as it was.
  if (event->spontaneous()) return;
  CentreOnScreen(this);
  MODEdit->setFocus(Qt::OtherFocusReason);
  MODEdit->selectAll();
}
