// SPDX-License-Identifier: GPL-3.0-or-later
// Password and access string edits mask what is typed with "*", whatever mask character
// the style would draw (often a bullet).
#pragma once

#include <QLineEdit>
#include <QProxyStyle>

class TStarEchoStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    return hint == SH_LineEdit_PasswordCharacter
               ? '*'
               : QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Masks the edit with "*"; the style goes with the edit.
inline void EchoStars(QLineEdit* edit) {
  edit->setEchoMode(QLineEdit::Password);
  auto* style = new TStarEchoStyle;
  style->setParent(edit);
  edit->setStyle(style);
}
