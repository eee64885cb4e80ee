// TModDlg: the "MOD Name" dialog through which the setup dialog's New MOD button takes a new
// profile's name, server, port and access string. Created once and reused, so each showing
// starts with what the previous one left.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TModDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TModDlg(QWidget* parent = nullptr);

  // The controls in tab order; each also carries its name as objectName.
  QLineEdit* MODEdit = nullptr;
  QLineEdit* ServerEdit = nullptr;
  QLineEdit* PortEdit = nullptr;
  QCheckBox* SavePwCB = nullptr;
  QLineEdit* AuthEdit = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  QFrame* Bevel = nullptr;
  QLabel* MODLabel = nullptr;
  QLabel* ServerLabel = nullptr;
  QLabel* PortLabel = nullptr;
  QLabel* AuthLabel = nullptr;

  // AuthEdit is usable exactly while "Save Password" is checked; it takes the focus when it
  // becomes usable and keeps its text when it does not.
  void SavePwCBClick();

 protected:
  void showEvent(QShowEvent* event) override;
};
