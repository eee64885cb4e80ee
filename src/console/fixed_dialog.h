// SPDX-License-Identifier: GPL-3.0-or-later
// TFixedDialog: the base of the console's small dialogs, which have a fixed border and open
// centred on the screen every time they are shown.
#pragma once

#include <QDialog>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;

class TFixedDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFixedDialog(QWidget* parent = nullptr, Qt::WindowFlags extraFlags = {});

 protected:
  // Call once the dialog's layout is complete: the size then follows the contents and the
  // operator cannot change it.
  void FixSize();
  // A button named name that closes the dialog with result; the one that accepts is the
  // default button.
  QPushButton* NewButton(const char* name, const QString& text, DialogCode result);
  // The row of buttons under the dialog's contents, right-aligned.
  static QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);
  void showEvent(QShowEvent* event) override;
};
