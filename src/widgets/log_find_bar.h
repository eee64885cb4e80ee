// SPDX-License-Identifier: GPL-3.0-or-later
// TLogFindBar: the bar under the server text log for finding text in it: the text or
// pattern, whether case counts, whether it is a regular expression, whether only the
// matching lines are shown, the way to the next and previous match, and how many there are.
#pragma once

#include <QWidget>

#include "widgets/log_finder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TLogFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit TLogFindBar(QWidget* parent = nullptr);

  TFindQuery Query() const;
  bool Filtering() const;
  // Puts the keyboard focus into the text, all of it selected.
  void FocusText();
  void SetStatus(const QString& text);
  QString Status() const;

  QLineEdit* FindEdit = nullptr;
  QCheckBox* CaseCheck = nullptr;
  QCheckBox* RegexCheck = nullptr;
  QCheckBox* FilterCheck = nullptr;
  QToolButton* PreviousButton = nullptr;
  QToolButton* NextButton = nullptr;
  QToolButton* CloseButton = nullptr;
  QLabel* StatusLabel = nullptr;

 signals:
  void QueryChanged();
  void FilterChanged(bool on);
  void Next();
  void Previous();
  void Closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
