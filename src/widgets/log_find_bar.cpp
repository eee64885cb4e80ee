// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/log_find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// Builds the search row of the log and turns clicks, toggles and keys into signals, leaving the
// searching, filtering and closing to whoever is connected. The widgets hold the state: Query and
// Filtering read them when called, and SetStatus brings the outcome back for display. Keys arrive
// by two routes, Enter through the event filter on the edit and the rest through keyPressEvent.
TLogFindBar::TLogFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName("FindBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(4);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName("FindEdit");
  FindEdit->setPlaceholderText("Find in the log");
  // Must come before the loop below, which can name the clear button only once it exists.
  FindEdit->setClearButtonEnabled(true);
  FindEdit->setAccessibleName("Find in the log");
  // The clear button the field makes itself has an icon only.
  for (QToolButton* clear : FindEdit->findChildren<QToolButton*>())
    clear->setAccessibleName("Clear the search");
  FindEdit->installEventFilter(this);
  PreviousButton = new QToolButton(this);
  PreviousButton->setObjectName("PreviousButton");
  PreviousButton->setText("Previous");
  PreviousButton->setToolTip("Previous match (Shift+Enter, Shift+F3)");
  NextButton = new QToolButton(this);
  NextButton->setObjectName("NextButton");
  NextButton->setText("Next");
  NextButton->setToolTip("Next match (Enter, F3)");
  CaseCheck = new QCheckBox("Match case", this);
  CaseCheck->setObjectName("CaseCheck");
  RegexCheck = new QCheckBox("Regular expression", this);
  RegexCheck->setObjectName("RegexCheck");
  FilterCheck = new QCheckBox("Only matching lines", this);
  FilterCheck->setObjectName("FilterCheck");
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("FindStatus");
  StatusLabel->setTextFormat(Qt::PlainText);
  // Reserves room for a long status, so that the row does not shift as shorter texts come and go.
  StatusLabel->setMinimumWidth(
      StatusLabel->fontMetrics().horizontalAdvance("Searching 100%, 99999 found"));
  CloseButton = new QToolButton(this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setText("Close");
  CloseButton->setToolTip("Close the find bar and show every line (Esc)");
  for (QWidget* w : std::initializer_list<QWidget*>{FindEdit, PreviousButton, NextButton, CaseCheck,
                                                    RegexCheck, FilterCheck, StatusLabel})
    row->addWidget(w);
  // The stretch takes the spare width and keeps the close button at the far end.
  row->addStretch();
  row->addWidget(CloseButton);
  // Reachable with Tab but not focused by a click, so the operator can press a button and go on
  // typing in the edit.
  for (QWidget* w : std::initializer_list<QWidget*>{PreviousButton, NextButton, CaseCheck,
                                                    RegexCheck, FilterCheck, CloseButton})
    w->setFocusPolicy(Qt::TabFocus);

  // textChanged also fires when the text is set from code or cleared with the button, so those
  // changes count as a new query too.
  connect(FindEdit, &QLineEdit::textChanged, this, &TLogFindBar::QueryChanged);
  connect(CaseCheck, &QCheckBox::toggled, this, &TLogFindBar::QueryChanged);
  connect(RegexCheck, &QCheckBox::toggled, this, &TLogFindBar::QueryChanged);
  connect(FilterCheck, &QCheckBox::toggled, this, &TLogFindBar::FilterChanged);
  connect(NextButton, &QToolButton::clicked, this, &TLogFindBar::Next);
  connect(PreviousButton, &QToolButton::clicked, this, &TLogFindBar::Previous);
  // Closing is only announced; the bar does not hide itself here.
  connect(CloseButton, &QToolButton::clicked, this, &TLogFindBar::Closed);
  // An explicitly hidden child stays hidden when its parent is shown, until something shows it.
  hide();
}

TFindQuery TLogFindBar::Query() const {
  return {FindEdit->text(), CaseCheck->isChecked(), RegexCheck->isChecked()};
}

bool TLogFindBar::Filtering() const { return FilterCheck->isChecked(); }

// Selecting the old text lets the next typed character replace it.
void TLogFindBar::FocusText() {
  FindEdit->setFocus(Qt::ShortcutFocusReason);
  FindEdit->selectAll();
}

void TLogFindBar::SetStatus(const QString& text) {
  if (StatusLabel->text() != text) StatusLabel->setText(text);
}

QString TLogFindBar::Status() const { return StatusLabel->text(); }

// Receives keys pressed on the bar itself and those its child widgets leave unhandled, which Qt
// passes up to the parent.
void TLogFindBar::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      emit Closed();
      return;
    case Qt::Key_F3:
      emit(shift ? Previous() : Next());
      return;
    case Qt::Key_F:
      // Needs Ctrl alone; with Shift added, for example, the key goes on to the base class.
      if (event->modifiers() == Qt::ControlModifier) return FocusText();
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

// Sees the edit's keys before the edit does. Returning true consumes Enter, on the main keys or
// the keypad, so it steps through matches and goes no further; other keys reach the edit as usual.
bool TLogFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FindEdit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      emit((key->modifiers() & Qt::ShiftModifier) ? Previous() : Next());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
