// SPDX-License-Identifier: GPL-3.0-or-later
// How the settings dialogs sit on the screen: a fixed border and centred on the screen every
// time they are shown.
#pragma once

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

// Fixes the size to what the layout needs; call once the layout is complete.
inline void FixDialogSize(QDialog* dialog) {
  dialog->setSizeGripEnabled(false);
  if (dialog->layout()) dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
  dialog->adjustSize();
}

inline void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}
