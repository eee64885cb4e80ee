// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/line_history.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TLineHistory::TLineHistory(QLineEdit* edit, QLabel* label, QObject* parent)
    : QObject(parent), FEdit(edit), FWatched(edit), FLabel(label) {
  edit->installEventFilter(this);
  // Typing ends a walk: what is in the edit is then the operator's own text again.
  connect(edit, &QLineEdit::textEdited, this, [this] {
    if (!FShowing) FPos = -1;
  });
}

void TLineHistory::SetEntries(const QStringList& entries) {
  Reset();
  FEntries = entries.mid(std::max<qsizetype>(0, entries.size() - kKept));
}

void TLineHistory::Add(const QString& line) {
  Reset();
  if (line.isEmpty() || (!FEntries.isEmpty() && FEntries.last() == line)) return;
  FEntries.append(line);
  if (FEntries.size() > kKept) FEntries.removeFirst();
}

void TLineHistory::Clear() {
  Reset();
  FEntries.clear();
}

void TLineHistory::Reset() {
  if (FSearching) EndSearch(true);
  FPos = -1;
}

bool TLineHistory::IsHistoryKey(int key, Qt::KeyboardModifiers modifiers) {
  modifiers &= ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) return key == Qt::Key_Up || key == Qt::Key_Down;
  return modifiers == Qt::ControlModifier && key == Qt::Key_R;
}

void TLineHistory::Show(int index) {
  FPos = index;
  FShowing = true;
  FEdit->setText(FEntries[index]);
  FShowing = false;
}

void TLineHistory::Older() {
  if (FPos < 0) FTyped = FEdit->text();
  const QString current = FEdit->text();
  for (int i = (FPos < 0 ? static_cast<int>(FEntries.size()) : FPos) - 1; i >= 0; --i) {
    // The same text again would look like a key that did nothing.
    if (FEntries[i].startsWith(FTyped) && FEntries[i] != current) return Show(i);
  }
}

void TLineHistory::Newer() {
  if (FPos < 0) return;
  const QString current = FEdit->text();
  for (int i = FPos + 1; i < static_cast<int>(FEntries.size()); ++i) {
    if (FEntries[i].startsWith(FTyped) && FEntries[i] != current) return Show(i);
  }
  // Below the newest entry: what the operator had typed.
  FPos = -1;
  FShowing = true;
  FEdit->setText(FTyped);
  FShowing = false;
}

void TLineHistory::StartSearch() {
  FPos = -1;
  FSearching = true;
  FTyped = FEdit->text();
  FQuery.clear();
  FFound = -1;
  FFailed = false;
  if (FLabel) FLabelText = FLabel->text();
  ShowSearch();
}

void TLineHistory::SearchFrom(int from) {
  FFailed = false;
  if (FQuery.isEmpty()) {
    FFound = -1;
  } else {
    const QString current = FEdit->text();
    const bool again = from < FFound;  // Ctrl+R once more: an older line than the one shown
    int i = std::min(from, static_cast<int>(FEntries.size()) - 1);
    for (; i >= 0; --i)
      if (FEntries[i].contains(FQuery) && !(again && FEntries[i] == current)) break;
    if (i >= 0) {
      FFound = i;
      FShowing = true;
      FEdit->setText(FEntries[i]);
      FEdit->setCursorPosition(static_cast<int>(FEntries[i].indexOf(FQuery)));
      FShowing = false;
    } else {
      FFailed = true;  // the edit keeps the last line found
    }
  }
  ShowSearch();
}

void TLineHistory::ShowSearch() {
  const QString text = QStringLiteral("(%1reverse-i-search)`%2':")
                           .arg(FFailed ? QStringLiteral("failed ") : QString(), FQuery);
  if (FLabel)
    FLabel->setText(text);
  else
    FEdit->setPlaceholderText(text);
}

void TLineHistory::EndSearch(bool keep) {
  FSearching = false;
  if (FLabel)
    FLabel->setText(FLabelText);
  else
    FEdit->setPlaceholderText(QString());
  if (!keep) {
    FShowing = true;
    FEdit->setText(FTyped);
    FShowing = false;
  }
  FPos = -1;
}

bool TLineHistory::eventFilter(QObject* watched, QEvent* event) {
  // While the edit is being destroyed it is a QLineEdit no more (and may still lose the
  // focus): nothing of it is touched then.
  if (watched != FWatched || !qobject_cast<QLineEdit*>(watched)) return false;
  if (event->type() == QEvent::FocusOut && FSearching) {
    EndSearch(true);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  const bool ctrlR = mods == Qt::ControlModifier && key->key() == Qt::Key_R;
  if (FSearching) {
    const int last = static_cast<int>(FEntries.size()) - 1;
    if (ctrlR) {
      SearchFrom(FFound >= 0 ? FFound - 1 : last);
      return true;
    }
    switch (key->key()) {
      case Qt::Key_Escape:
        EndSearch(false);
        return true;
      case Qt::Key_Backspace:
        FQuery.chop(1);
        SearchFrom(last);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // The line found is sent as if it had been typed.
        EndSearch(true);
        return false;
      default:
        break;
    }
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      FQuery += text;
      SearchFrom(FFound >= 0 ? FFound : last);
      return true;
    }
    // Any other key takes the line found and does what it does in the edit.
    if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control) return true;
    EndSearch(true);
  }
  if (ctrlR) {
    StartSearch();
    return true;
  }
  if (mods != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Up) {
    Older();
    return true;
  }
  if (key->key() == Qt::Key_Down) {
    Newer();
    return true;
  }
  return false;
}
