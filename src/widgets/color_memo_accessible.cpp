// SPDX-License-Identifier: GPL-3.0-or-later
// The log as a screen reader reads it: editable multi-line text named "Server text" whose
// characters are the rows of the view (the shown lines, or the matching ones while
// filtering) joined by line feeds, with the caret, the selection and the text at an offset.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QScrollBar>

#include "widgets/color_memo.h"
#include "widgets/widget_accessible.h"

namespace {

// Presents the rows of the view to assistive tools as one flat string and translates between
// offsets in that string and the row and column positions the memo works with. Nothing is cached:
// the conversions walk the rows again on every call, so an offset holds only until rows are added,
// edited or filtered. Requests to move the caret or change the selection are passed on to the
// memo. ColorMemoRowsAdded reports rows appended to the view as a single insertion, counted in the
// same offsets.
class TColorMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TColorMemoAccessible(TColorMemo* memo)
      : QAccessibleWidget(memo, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast matters: the text interface is a second base class with its own address inside the
    // object, and the caller gets only a void pointer to it.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && Memo()->accessibleName().isEmpty()) return "Server text";
    if (t == QAccessible::Value) return text(0, characterCount());
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  // ---- offsets: row r begins after the rows before it and a line feed after each ----
  int characterCount() const override {
    const std::int64_t rows = Memo()->RowCount();
    if (rows == 0) return 0;
    // No line feed follows the last row: rows "ab" and "cde" give 3 + 3 = 6 characters.
    return Start(rows - 1) + Length(rows - 1);
  }

  QString text(int startOffset, int endOffset) const override {
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    // An end before the start is raised to the start, which yields empty text.
    endOffset = std::clamp(endOffset, startOffset, count);
    QString out;
    const auto [row, column] = At(startOffset);
    // at is the offset where row r begins. With rows "ab" and "cde", text(1, 4) takes "b" and the
    // line feed from the first row, moves at to 3, then takes "c" from the second.
    int at = startOffset - column;
    for (std::int64_t r = row; r < Memo()->RowCount() && at < endOffset; ++r) {
      const QString line = Row(r) + (r + 1 < Memo()->RowCount() ? "\n" : "");
      const int from = std::max(0, startOffset - at);
      out += line.mid(from, endOffset - at - from);
      at += line.size();
    }
    return out;
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const override {
    // Only line boundaries are answered here, straight from the rows; characters, words and the
    // rest go to Qt's general implementation.
    if (boundary != QAccessible::LineBoundary)
      return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
    *startOffset = *endOffset = -1;
    if (Memo()->RowCount() == 0) return {};
    // The offset of a line feed belongs to the row it ends, and the range returned leaves that
    // line feed out.
    const std::int64_t row = At(std::clamp(offset, 0, characterCount())).Row;
    *startOffset = Start(row);
    *endOffset = *startOffset + Length(row);
    return Row(row);
  }

  int cursorPosition() const override { return OffsetOf(Memo()->Caret()); }
  void setCursorPosition(int position) override {
    // At limits the position to the text, so one past the end puts the caret at the end of the
    // last row. Any selection is dropped, as the anchor moves along.
    const TColorMemo::TPos at = At(position);
    Memo()->SetCaret(at.Row, at.Column);
  }

  int selectionCount() const override { return Memo()->HasSelection() ? 1 : 0; }
  void selection(int index, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (index != 0 || !Memo()->HasSelection()) return;
    const int caret = OffsetOf(Memo()->Caret());
    const int anchor = OffsetOf(Memo()->Anchor());
    *startOffset = std::min(caret, anchor);
    *endOffset = std::max(caret, anchor);
  }
  void setSelection(int index, int startOffset, int endOffset) override {
    if (index != 0) return;
    addSelection(startOffset, endOffset);
  }
  void addSelection(int startOffset, int endOffset) override {
    const TColorMemo::TPos from = At(startOffset);
    const TColorMemo::TPos to = At(endOffset);
    // The first call sets both anchor and caret, the second moves the caret alone. The log has one
    // selection, so this replaces the earlier one and leaves the caret at endOffset.
    Memo()->SetCaret(from.Row, from.Column);
    Memo()->SetCaret(to.Row, to.Column, true);
  }
  void removeSelection(int index) override {
    if (index == 0) Memo()->ClearSelection();
  }

  QRect characterRect(int offset) const override {
    const TColorMemo::TPos at = At(offset);
    const QString line = Row(at.Row);
    const QFontMetrics metrics(Memo()->LineFont());
    const int x = Memo()->TextMargin() - Memo()->horizontalScrollBar()->value() +
                  metrics.horizontalAdvance(line.left(at.Column));
    // At the end of a line there is no character to measure, so an average width keeps the
    // rectangle from being empty.
    const int width = at.Column < line.size() ? metrics.horizontalAdvance(line.at(at.Column))
                                              : metrics.averageCharWidth();
    const QRect row = Memo()->RowRect(at.Row);
    const QRect local(x, row.top(), width, row.height());
    return QRect(Memo()->viewport()->mapToGlobal(local.topLeft()), local.size());
  }

  int offsetAtPoint(const QPoint& point) const override {
    const std::int64_t rows = Memo()->RowCount();
    if (rows == 0) return -1;
    const QPoint local = Memo()->viewport()->mapFromGlobal(point);
    // A point above the viewport counts as its first row and one below the text as the last row.
    // With first row 10 and a row height of 16, y = 40 gives row 12.
    const std::int64_t row = std::clamp<std::int64_t>(
        Memo()->FirstRow() + std::max(0, local.y()) / Memo()->RowHeight(), 0, rows - 1);
    const QString line = Row(row);
    const QFontMetrics metrics(Memo()->LineFont());
    const int x = local.x() - Memo()->TextMargin() + Memo()->horizontalScrollBar()->value();
    // Counts the characters that end at or before x. With characters 8 pixels wide, x = 20 gives
    // column 2; beyond the text it gives the line's length.
    int column = 0;
    while (column < line.size() && metrics.horizontalAdvance(line.left(column + 1)) <= x) ++column;
    return Start(row) + column;
  }

  void scrollToSubstring(int startIndex, int) override {
    // The vertical scroll bar counts rows, so the row number is its value.
    Memo()->verticalScrollBar()->setValue(int(At(startIndex).Row));
  }

  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  TColorMemo* Memo() const { return static_cast<TColorMemo*>(widget()); }
  QString Row(std::int64_t row) const { return Memo()->Line(Memo()->RowLine(row)); }
  // Lines are Latin-1, one byte for each character, so the byte count is the length in characters
  // and no string need be built.
  int Length(std::int64_t row) const {
    return int(Memo()->Store().Line(Memo()->RowLine(row)).size());
  }
  int Start(std::int64_t row) const {
    std::int64_t offset = 0;
    for (std::int64_t r = 0; r < row; ++r) offset += Length(r) + 1;
    // The sum is kept in 64 bits and capped, because Qt's text offsets are int.
    return int(std::min<std::int64_t>(offset, INT_MAX));
  }
  // The row and column of an offset; past the end, the end of the last row.
  TColorMemo::TPos At(int offset) const {
    const std::int64_t rows = Memo()->RowCount();
    std::int64_t at = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
      const int length = Length(r);
      // With row lengths 2 and 3, offset 2 is the end of row 0 and offset 3 the start of row 1.
      // Negative offsets become column 0 of the first row.
      if (offset <= at + length || r + 1 == rows)
        return {r, int(std::clamp<std::int64_t>(offset - at, 0, length))};
      at += length + 1;
    }
    return {};
  }
  int OffsetOf(const TColorMemo::TPos& pos) const {
    return Memo()->RowCount() == 0 ? 0 : Start(pos.Row) + std::min(pos.Column, Length(pos.Row));
  }
};

}  // namespace

QAccessibleInterface* NewColorMemoAccessible(TColorMemo* memo) {
  return new TColorMemoAccessible(memo);
}

// Call this after the view has taken the rows, with the row count from before; it describes rows
// added at the end only.
void ColorMemoRowsAdded(TColorMemo* memo, std::int64_t oldRows) {
  // Built only for a reader that listens; one event for each batch the view takes.
  if (!QAccessible::isActive()) return;
  const std::int64_t rows = memo->RowCount();
  if (rows <= oldRows) return;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(memo);
  QAccessibleTextInterface* t = a ? a->textInterface() : nullptr;
  if (!t) return;
  const int count = t->characterCount();
  int position = 0;
  for (std::int64_t r = 0; r < oldRows; ++r)
    position += int(memo->Store().Line(memo->RowLine(r)).size()) + 1;
  // After one old row "ab", a new row "cde" is reported at offset 2 as a line feed and "cde". Into
  // an empty view the text goes in at 0 with no line feed before it.
  position = oldRows > 0 ? position - 1 : 0;  // the line feed before the first new row
  QAccessibleTextInsertEvent inserted(memo, position, t->text(position, count));
  QAccessible::updateAccessibility(&inserted);
}
