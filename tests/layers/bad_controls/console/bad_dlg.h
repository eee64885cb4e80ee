// SPDX-License-Identifier: GPL-3.0-or-later
// A tree made to break the private-controls rule: windows and dialogs that show their
// controls, beside members and classes that the rule leaves alone. Never built.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <functional>

#include "console/fixed_dialog.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;

// A struct is a set of values: not looked at.
struct TBadParts {
  QLineEdit* Edit = nullptr;
};

class TBadDlg : public QDialog {
  Q_OBJECT
  QPushButton* Hidden;  // private: a class starts so

 public:
  QLineEdit* NameEdit;
  QPushButton* OKBtn = nullptr;
  QLineEdit* Edit() const;
  QVBoxLayout* Body() const { return FBody; }
  std::function<void(QWidget* Sender)> OnDone;
  static constexpr const char* kName = "BadDlg";
  friend class TDialogAccess;

 protected:
  QPushButton* Shielded = nullptr;

 private:
  QPushButton* Kept = nullptr;
  QVBoxLayout* FBody = nullptr;

 public:
  QLabel *Spaced;
};

class TBadForm final : public QMainWindow {
 public:
  QMenu* FileMenu;
};

class TBadKickDlg : public TFixedDialog {
 public:
  QSpinBox* TimeSE = nullptr;
};

// Not a window: not looked at.
class TNotAWindow : public QObject {
 public:
  QTimer* Timer = nullptr;
};
