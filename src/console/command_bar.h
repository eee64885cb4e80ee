// SPDX-License-Identifier: GPL-3.0-or-later
// TCommandBar: the Say and Execute lines under the log, each with its caption and the lines
// sent from it to walk back to (Up, Down, Ctrl+R). Enter in a line says so with LineSent; the
// window sends the line and hands it back with Accept, which empties the edit and keeps the
// line walkable unless it holds the access string.
#pragma once

#include <QStringList>
#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class THistoryRule;
class TLineHistory;

class TCommandBar : public QWidget {
  Q_OBJECT
 public:
  // Which line: Say speaks to the players, Execute runs a command on the server.
  enum class TLine { Say, Exec };
  Q_ENUM(TLine)

  explicit TCommandBar(QWidget* parent = nullptr);

  // A line sent: the edit empties and, unless the rule keeps it nowhere, the line is walkable
  // at once. False when the line is kept nowhere.
  bool Accept(TLine Line, const std::string& Text, const THistoryRule& Rule);

  // The lines walked in each edit, oldest first; loading a profile's lines ends any walk.
  QStringList Lines(TLine Line) const;
  void SetLines(const QStringList& Say, const QStringList& Exec);
  void ClearLines();

  // The edits take text only at a level that may send it.
  void SetLinesEnabled(bool On);
  // Empties both edits (their walkable lines stay).
  void ClearEdits();

 signals:
  // Enter in a line: the text as the daemon gets it.
  void LineSent(TCommandBar::TLine Line, const std::string& Text);

 private:
  // The tests' way to the controls (tests/common/command_bar_access.h).
  friend class TCommandBarAccess;

  QLineEdit* Edit(TLine Line) const { return Line == TLine::Say ? SayEdit : ExecEdit; }
  TLineHistory* History(TLine Line) const { return Line == TLine::Say ? SayHistory : ExecHistory; }

  QLabel* SayLabel = nullptr;
  QLineEdit* SayEdit = nullptr;
  QLabel* ExecLabel = nullptr;
  QLineEdit* ExecEdit = nullptr;
  TLineHistory* SayHistory = nullptr;
  TLineHistory* ExecHistory = nullptr;
};
