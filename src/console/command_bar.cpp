// SPDX-License-Identifier: GPL-3.0-or-later
// The Say and Execute lines with their captions and their walkable histories.
#include "console/command_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "history/history_rule.h"
#include "widgets/line_history.h"

namespace {
QLabel* LineCaption(const char* text, QLineEdit* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  return label;
}

QLineEdit* LineEdit(const char* name, const char* hint, const char* spoken, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setToolTip(hint);
  edit->setAccessibleName(spoken);
  return edit;
}
}  // namespace

TCommandBar::TCommandBar(QWidget* parent) : QWidget(parent) {
  setObjectName("CommandBar");
  // Each edit is made before its caption, which needs it as its buddy; the column below sets the
  // order on screen.
  SayEdit = LineEdit("SayEdit", "Say something to the Players", "Say", this);
  SayLabel = LineCaption("Say:", SayEdit, this);
  ExecEdit = LineEdit("ExecEdit", "Execute a command on server", "Execute", this);
  ExecLabel = LineCaption("Execute:", ExecEdit, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  for (QWidget* w : {static_cast<QWidget*>(SayLabel), static_cast<QWidget*>(SayEdit),
                     static_cast<QWidget*>(ExecLabel), static_cast<QWidget*>(ExecEdit)})
    column->addWidget(w);

  SayHistory = new TLineHistory(SayEdit, SayLabel, this);
  ExecHistory = new TLineHistory(ExecEdit, ExecLabel, this);
  // The line is captured by value, since the loop variable is gone when Enter is pressed. Enter
  // itself leaves the edit filled: it empties when the receiver calls Accept.
  for (const TLine line : {TLine::Say, TLine::Exec})
    connect(Edit(line), &QLineEdit::returnPressed, this,
            [this, line] { emit LineSent(line, Edit(line)->text().toLatin1().toStdString()); });
}

bool TCommandBar::Accept(TLine Line, const std::string& Text, const THistoryRule& Rule) {
  // Emptied before the rule is asked, so a line holding the access string does not stay visible in
  // the edit either.
  Edit(Line)->clear();
  // The access string stays out of every history, on disk and in memory.
  if (Rule.HoldsAccess(Text)) return false;
  // Reverses the toLatin1 done when the line was sent, so walking back shows the same characters
  // that went out.
  History(Line)->Add(QString::fromLatin1(Text));
  return true;
}

QStringList TCommandBar::Lines(TLine Line) const { return History(Line)->Entries(); }

// Replaces both histories together, so the lines of one profile do not mix with those of another.
void TCommandBar::SetLines(const QStringList& Say, const QStringList& Exec) {
  SayHistory->SetEntries(Say);
  ExecHistory->SetEntries(Exec);
}

void TCommandBar::ClearLines() {
  SayHistory->Clear();
  ExecHistory->Clear();
}

void TCommandBar::SetLinesEnabled(bool On) {
  SayEdit->setEnabled(On);
  ExecEdit->setEnabled(On);
}

// Touches only the text being typed, unlike ClearLines, which forgets the sent lines and leaves
// the edits to themselves.
void TCommandBar::ClearEdits() {
  SayEdit->clear();
  ExecEdit->clear();
}
