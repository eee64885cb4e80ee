// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/about_dlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// Builds a fixed-size box with one read-only text field and an OK button, and rewrites the field
// from a stored string each time the program shows the box. SetVersionText only stores that
// string, so a text set while the box is open stays unseen until FormShow runs again.
TAboutDlg::TAboutDlg(QWidget* parent) : TFixedDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("AboutDlg");

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setFrameShadow(QFrame::Raised);
  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setAccessibleName("About");
  Memo1->setUndoRedoEnabled(false);
  Memo1->setMinimumSize(260, 120);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->addWidget(Memo1);

  Button1 = NewButton("Button1", "OK", Accepted);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel1);
  layout->addLayout(buttons);
  FixSize();
}

void TAboutDlg::SetVersionText(const QString& text) { FVersionText = text; }

void TAboutDlg::FormShow() {
  Memo1->clear();
  Memo1->appendPlainText("VERSION " + FVersionText);
}

void TAboutDlg::showEvent(QShowEvent* event) {
  TFixedDialog::showEvent(event);
  // Spontaneous show events come from the window system, as when a minimised window is restored;
  // the text already in Memo1 is kept then.
  if (!event->spontaneous()) FormShow();
}
