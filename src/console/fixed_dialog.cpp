// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/fixed_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "widgets/access_keys.h"

// Gives dialogs a size the operator cannot drag and centres them anew at each show. A derived
// dialog builds its contents with NewButton and ButtonRow and then calls FixSize, which needs the
// finished layout. showEvent places the window afterwards, using its whole frame.
TFixedDialog::TFixedDialog(QWidget* parent, Qt::WindowFlags extraFlags)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | extraFlags) {
  setSizeGripEnabled(false);
}

void TFixedDialog::FixSize() {
  GiveButtonAccessKeys(this);
  if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();
}

QPushButton* TFixedDialog::NewButton(const char* name, const QString& text, DialogCode result) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  button->setDefault(result == Accepted);
  connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
  return button;
}

QHBoxLayout* TFixedDialog::ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

void TFixedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised dialog is restored; the
  // dialog then stays where the operator moved it.
  if (event->spontaneous()) return;
  // Centred on the screen, not over the main window: the dialogs are shown the same way
  // whether the main window is there or not.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}
