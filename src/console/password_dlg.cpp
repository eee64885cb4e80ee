#include "password_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QVBoxLayout>

namespace {
// Styles draw the password character as they like (often a bullet); the console shows "*".
class TAsteriskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
}  // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent) : TFixedDialog(parent) {
  setObjectName("PasswordDlg");
  setWindowTitle(QString::fromUtf8("Paßwort-Dialog"));

  Label1 = new QLabel("Password", this);
  Label1->setObjectName("Label1");
  Password = new QLineEdit(this);
  Password->setObjectName("Password");
  Password->setEchoMode(QLineEdit::Password);
  auto* style = new TAsteriskStyle;
  style->setParent(Password);
  Password->setStyle(style);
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
  Password->setFocus(Qt::OtherFocusReason);
}
