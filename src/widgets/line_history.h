// SPDX-License-Identifier: GPL-3.0-or-later
// TLineHistory: the lines sent from one edit, to walk back to and to search. Up and Down step
// through the lines that start with what was typed before the walk began, the typed text
// coming back below the newest; Ctrl+R searches incrementally backwards for lines holding
// the typed query, shown in the edit's caption label while the search runs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;

class TLineHistory : public QObject {
  Q_OBJECT
 public:
  static constexpr int kKept = 1000;

  // Watches edit's keys; label (optional) shows the search while it runs.
  TLineHistory(QLineEdit* edit, QLabel* label, QObject* parent = nullptr);

  // Oldest first.
  const QStringList& Entries() const { return FEntries; }
  void SetEntries(const QStringList& entries);
  // A line sent: appended unless it equals the newest (or is empty); the walk ends.
  void Add(const QString& line);
  void Clear();

  bool Searching() const { return FSearching; }
  const QString& Query() const { return FQuery; }
  // Ends any walk or search and leaves the edit's text as it is.
  void Reset();

  // The keys the history takes in its edit.
  static bool IsHistoryKey(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Older();
  void Newer();
  void StartSearch();
  // Looks for the query from entry from downwards (towards the oldest).
  void SearchFrom(int from);
  void EndSearch(bool keep);
  void ShowSearch();
  void Show(int index);

  QPointer<QLineEdit> FEdit;
  // The edit as the object its events come from. Compared as a plain address: the filter
  // also sees the events of the edit's own destruction, when it is no longer a QLineEdit.
  const QObject* FWatched;
  QPointer<QLabel> FLabel;
  QString FLabelText;
  QStringList FEntries;
  // The walk: the entry shown (-1: the typed text), the text typed before it began.
  int FPos = -1;
  QString FTyped;
  // The search: its query, the entry found (-1: none yet), whether the last step failed.
  bool FSearching = false;
  QString FQuery;
  int FFound = -1;
  bool FFailed = false;
  bool FShowing = false;
};
