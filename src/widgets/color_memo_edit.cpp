// SPDX-License-Identifier: GPL-3.0-or-later
// Editing the colour log: typing, line breaks, joining lines, deleting and replacing a
// selection, cut and paste, and the undo and redo of the operator's edits. The received
// lines stay as they came in the line store; the edits are pieces beside them.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "widgets/color_memo.h"

namespace {

// The lines of text, split at CR LF, CR and LF, as 8-bit bytes.
std::vector<QByteArray> SplitLines(const QString& text) {
  std::vector<QByteArray> lines;
  const QByteArray bytes = text.toLatin1();
  qsizetype from = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.mid(from, i - from));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    from = i + 1;
  }
  lines.push_back(bytes.mid(from));
  return lines;
}

}  // namespace

bool TColorMemo::ReplaceRange(TPos from, TPos to, const QString& text, bool typing) {
  // While filtering, the rows are not the lines: an edit over rows, or with no row to
  // stand on, would take or put lines the operator does not see.
  if (FFilter && (from.Row != to.Row || RowCount() == 0)) {
    QApplication::beep();
    return false;
  }
  // Lines stored but not in the view yet go in first, so that the edit sees every line.
  FlushPending();
  const bool empty = RowCount() == 0;
  const std::int64_t first = empty ? 0 : RowLine(from.Row);
  const std::int64_t last = empty ? 0 : RowLine(to.Row);
  const QString head = empty ? QString() : Line(first).left(from.Column);
  const QString tail = empty ? QString() : Line(last).mid(to.Column);
  const std::int64_t removed = empty ? 0 : last - first + 1;
  const std::vector<QByteArray> lines = SplitLines(head + text + tail);
  const std::int64_t inserted = std::int64_t(lines.size());

  TEdit edit;
  edit.First = first;
  edit.Removed = removed;
  edit.Inserted = inserted;
  edit.Old = FStore.PiecesOf(first, removed);
  edit.CaretBefore = {empty ? 0 : RowLine(FCaret.Row), FCaret.Column};
  FStore.Replace(first, removed, lines);
  edit.New = FStore.PiecesOf(first, inserted);
  edit.CaretAfter = {first + inserted - 1, int(lines.back().size() - tail.size())};
  edit.Typing = typing;

  // Characters typed one after another at the caret are one edit to undo.
  TEdit* open = FUndo.empty() ? nullptr : &FUndo.back();
  if (typing && open && open->Typing && FRedo.empty() && open->Inserted == 1 && removed == 1 &&
      inserted == 1 && open->First == first && open->CaretAfter == edit.CaretBefore) {
    open->New = std::move(edit.New);
    open->CaretAfter = edit.CaretAfter;
  } else {
    FUndo.push_back(std::move(edit));
    if (FUndo.size() > kUndoSteps) FUndo.pop_front();
  }
  FRedo.clear();
  LinesChanged(first, removed, inserted);
  PlaceCaretAtLine(FUndo.back().CaretAfter);
  return true;
}

void TColorMemo::LinesChanged(std::int64_t first, std::int64_t removed, std::int64_t inserted) {
  ++FLayoutGeneration;
  const bool follow = FStick;
  FShown = FStore.Count();
  LinesEdited(first, removed, inserted);
  UpdateScrollBars();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  UpdateAll();
}

void TColorMemo::PlaceCaretAtLine(TPos at) {
  // While filtering, the caret goes to the first row at or after its line.
  const std::int64_t row = LineRow(at.Row);
  SetCaret(row, RowLine(row) == at.Row ? at.Column : 0);
}

void TColorMemo::InsertText(const QString& text) {
  ReplaceRange(std::min(FAnchor, FCaret), std::max(FAnchor, FCaret), text);
}

void TColorMemo::Cut() {
  if (!HasSelection()) return;
  Copy();
  DeleteSelection();
}

void TColorMemo::Paste() { InsertText(QGuiApplication::clipboard()->text()); }

void TColorMemo::Undo() { Replay(true); }

void TColorMemo::Redo() { Replay(false); }

void TColorMemo::Replay(bool undo) {
  std::deque<TEdit>& from = undo ? FUndo : FRedo;
  std::deque<TEdit>& to = undo ? FRedo : FUndo;
  if (from.empty()) return;
  FlushPending();
  TEdit edit = std::move(from.back());
  from.pop_back();
  // Lines received since the edit came after it: its own lines are where it left them.
  const std::int64_t now = undo ? edit.Inserted : edit.Removed;
  const std::int64_t then = undo ? edit.Removed : edit.Inserted;
  FStore.ReplacePieces(edit.First, now, undo ? edit.Old : edit.New);
  LinesChanged(edit.First, now, then);
  PlaceCaretAtLine(undo ? edit.CaretBefore : edit.CaretAfter);
  edit.Typing = false;  // typing after an undo or a redo is an edit of its own
  to.push_back(std::move(edit));
}

bool TColorMemo::IsEditKey(const QKeyEvent* event) const {
  const QKeyCombination key = event->keyCombination();
  const Qt::KeyboardModifiers mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    case Qt::Key_Z:
      return mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    case Qt::Key_Y:
      return mods == Qt::ControlModifier;
    default:
      return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
             event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
  }
}

bool TColorMemo::HandleEditKey(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!IsEditKey(event)) {
    // Printable text is typed at the caret.
    if (event->text().isEmpty() || !event->text().at(0).isPrint() || ctrl) return false;
    const TPos from = std::min(FAnchor, FCaret);
    const TPos to = std::max(FAnchor, FCaret);
    ReplaceRange(from, to, event->text(), true);
    return true;
  }
  const int key = event->key();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if ((key == Qt::Key_Z && shift) || key == Qt::Key_Y || event == QKeySequence::Redo) {
    Redo();
  } else if (key == Qt::Key_Z || event == QKeySequence::Undo) {
    Undo();
  } else if (event == QKeySequence::Paste) {
    Paste();
  } else if (event == QKeySequence::Cut) {
    Cut();
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    InsertText(QStringLiteral("\n"));
  } else if (HasSelection()) {
    DeleteSelection();
  } else if (RowCount() > 0) {
    // Backspace takes the character before the caret, at a line's start the line break
    // before it; Delete the character after, at a line's end the break after it.
    const TPos at = FCaret;
    const int length = int(FStore.Line(RowLine(at.Row)).size());
    if (key == Qt::Key_Backspace) {
      if (at.Column > 0)
        ReplaceRange({at.Row, at.Column - 1}, at, {});
      else if (at.Row > 0)
        ReplaceRange({at.Row - 1, int(FStore.Line(RowLine(at.Row - 1)).size())}, at, {});
    } else {
      if (at.Column < length)
        ReplaceRange(at, {at.Row, at.Column + 1}, {});
      else if (at.Row + 1 < RowCount())
        ReplaceRange(at, {at.Row + 1, 0}, {});
    }
  }
  return true;
}
