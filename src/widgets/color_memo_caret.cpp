// SPDX-License-Identifier: GPL-3.0-or-later
// The caret and selection of the colour log: placing them by keys and mouse, the X11
// primary selection, copying.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>

#include "widgets/color_memo.h"

namespace {

// The selection handed to the X11 primary selection: its text is made only when another
// program asks for it, so selecting a million lines costs nothing until then.
class TSelectionData : public QMimeData {
 public:
  // text is a plain function that gets the memo at each request, so the reader receives the
  // selection as it is then, not as it was when this object was made.
  TSelectionData(const TColorMemo* memo, QString (*text)(const TColorMemo*))
      : FMemo(memo), FText(text) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& mimeType) const override {
    return mimeType == QLatin1String("text/plain");
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    // The clipboard may keep this object longer than the log lives; the QPointer is then null and
    // the answer is empty.
    if (!hasFormat(mimeType) || !FMemo) return {};
    Q_UNUSED(type);
    return FText(FMemo);
  }

 private:
  QPointer<const TColorMemo> FMemo;
  QString (*FText)(const TColorMemo*);
};

}  // namespace

// ---- caret and selection ----

TColorMemo::TPos TColorMemo::PosAt(const QPoint& point) const {
  const std::int64_t rows = RowCount();
  if (rows == 0) return {};
  // A point above the viewport stays on the first visible row, while one below it can name a later
  // row, as far as the last.
  const std::int64_t row =
      std::clamp<std::int64_t>(FirstRow() + std::max(0, point.y()) / FRowHeight, 0, rows - 1);
  const int x = point.x() - (FMargin - horizontalScrollBar()->value());
  return {row, RowLayout(row).lineAt(0).xToCursor(x)};
}

// Row and column are limited here, so callers may pass values such as row -1 or column INT_MAX.
// With keepAnchor the selection stretches from the old anchor; without it the selection collapses
// to the new caret.
void TColorMemo::SetCaret(std::int64_t row, int column, bool keepAnchor) {
  const std::int64_t rows = RowCount();
  TPos to;
  if (rows > 0) {
    to.Row = std::clamp<std::int64_t>(row, 0, rows - 1);
    // The shortened column is not remembered: going from column 40 through a line of 10 characters
    // leaves the caret at column 10.
    to.Column = std::clamp<int>(column, 0, int(FStore.Line(RowLine(to.Row)).size()));
  }
  // Taken before the caret moves, since the rows of the old selection must be repainted too.
  const TPos oldFrom = std::min(FAnchor, FCaret);
  const TPos oldTo = std::max(FAnchor, FCaret);
  const bool had = HasSelection();
  FCaret = to;
  if (!keepAnchor) FAnchor = to;
  // Repaint the rows whose look changed: the old and the new caret, and the selection.
  UpdateRows(oldFrom.Row, oldTo.Row + 1);
  const TPos newFrom = std::min(FAnchor, FCaret);
  const TPos newTo = std::max(FAnchor, FCaret);
  UpdateRows(newFrom.Row, newTo.Row + 1);
  EnsureCaretVisible();
  if (had || HasSelection()) SelectionChanged();
}

// Scrolls only as far as needed vertically: with first row 10 and 20 rows shown, a caret in row 30
// scrolls to 11 and becomes the last visible row. Sideways it leaves a quarter of the width as
// room, so typing or moving on does not scroll at each character.
void TColorMemo::EnsureCaretVisible() {
  const std::int64_t first = FirstRow();
  const int shown = VisibleRows();
  QScrollBar* v = verticalScrollBar();
  if (FCaret.Row < first)
    v->setValue(int(FCaret.Row));
  else if (FCaret.Row >= first + shown)
    v->setValue(int(std::min<std::int64_t>(FCaret.Row - shown + 1, INT_MAX)));
  const QTextLayout& layout = RowLayout(FCaret.Row);
  const int x =
      int(layout.lineAt(0).cursorToX(std::min<int>(FCaret.Column, int(layout.text().size()))));
  QScrollBar* h = horizontalScrollBar();
  const int left = h->value();
  const int width = viewport()->width() - 2 * FMargin;
  if (x < left)
    h->setValue(std::max(0, x - width / 4));
  else if (x > left + width) {
    // FWidest knows only the lines seen so far. The range has to grow first, or the scroll bar
    // would cut the new value down to its old maximum.
    if (x > h->maximum()) {
      FWidest = std::max(FWidest, x + FCharWidth);
      UpdateScrollBars();
    }
    // With a width of 400 and x = 500 the view scrolls to 200, which puts the caret 300 pixels in.
    h->setValue(x - width + width / 4);
  }
}

void TColorMemo::SelectAll() {
  const std::int64_t rows = RowCount();
  if (rows == 0) return;
  FAnchor = {};
  // The ends are set directly rather than through SetCaret, so the view does not jump to the end
  // of the log.
  FCaret = {rows - 1, int(FStore.Line(RowLine(rows - 1)).size())};
  UpdateAll();
  SelectionChanged();
}

void TColorMemo::ClearSelection() {
  if (!HasSelection()) return;
  UpdateAll();
  // The anchor joins the caret, so the caret keeps its place.
  FAnchor = FCaret;
}

QString TColorMemo::SelectedText() const {
  if (!HasSelection()) return {};
  const TPos from = std::min(FAnchor, FCaret);
  const TPos to = std::max(FAnchor, FCaret);
  QByteArray bytes;
  // Walks rows of the view, so while filtering the hidden lines between are left out. From row 0,
  // column 1 to row 2, column 2 of "abc", "de", "fgh" it gathers "bc", "de" and "fg".
  for (std::int64_t row = from.Row; row <= to.Row; ++row) {
    const QByteArrayView line = FStore.Line(RowLine(row));
    const qsizetype begin = row == from.Row ? std::min<qsizetype>(from.Column, line.size()) : 0;
    const qsizetype end = row == to.Row ? std::min<qsizetype>(to.Column, line.size()) : line.size();
    bytes.append(line.data() + begin, std::max<qsizetype>(0, end - begin));
    if (row < to.Row) bytes.append('\n');
  }
  return QString::fromLatin1(bytes);
}

void TColorMemo::Copy() const {
  // Without a selection the clipboard keeps what it holds.
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Clipboard);
}

void TColorMemo::SelectionChanged() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!HasSelection() || !clipboard->supportsSelection()) return;
  // The clipboard takes ownership of the data object and deletes it. The lambda must capture
  // nothing, since it is passed as a plain function pointer.
  clipboard->setMimeData(
      new TSelectionData(this, [](const TColorMemo* m) { return m->SelectedText(); }),
      QClipboard::Selection);
}

void TColorMemo::SetCaretWidth(int pixels) {
  FCaretWidth = std::max(0, pixels);
  UpdateRows(FCaret.Row, FCaret.Row + 1);
}

// ---- keys ----

bool TColorMemo::HandleNavigation(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const std::int64_t rows = RowCount();
  // The keys change a copy that may run out of range, such as row -1 after Up in the first row;
  // SetCaret brings it back within the text.
  TPos to = FCaret;
  const int length = int(FStore.Line(RowLine(to.Row)).size());
  switch (event->key()) {
    // At column 0 the caret goes to the end of the row before; INT_MAX stands for that end until
    // SetCaret limits it.
    case Qt::Key_Left:
      if (to.Column > 0)
        --to.Column;
      else if (to.Row > 0)
        to = {to.Row - 1, INT_MAX};
      break;
    case Qt::Key_Right:
      if (to.Column < length)
        ++to.Column;
      else if (to.Row + 1 < rows)
        to = {to.Row + 1, 0};
      break;
    case Qt::Key_Up:
      --to.Row;
      break;
    case Qt::Key_Down:
      ++to.Row;
      break;
    case Qt::Key_PageUp:
      to.Row -= VisibleRows();
      break;
    case Qt::Key_PageDown:
      to.Row += VisibleRows();
      break;
    case Qt::Key_Home:
      if (ctrl) to.Row = 0;
      to.Column = 0;
      break;
    case Qt::Key_End:
      if (ctrl) to.Row = rows - 1;
      to.Column = INT_MAX;
      break;
    default:
      return false;
  }
  // Without Shift this collapses the selection even when the caret cannot move further.
  SetCaret(to.Row, to.Column, shift);
  return true;
}

// The handlers are asked in turn and the first to return true ends the search, so find keys come
// before navigation and navigation before editing.
void TColorMemo::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::Copy) {
    Copy();
  } else if (HandleFindKey(event) || HandleNavigation(event) || HandleEditKey(event)) {
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    // Returns before accept, so the base class decides whether the key goes on to the parent.
    return;
  }
  event->accept();
}

bool TColorMemo::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys the log uses itself are not window shortcuts while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift is left out of the test, so capital letters count as plain typing.
    const bool plain =
        !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (key == QKeySequence::SelectAll || key == QKeySequence::Copy || IsEditKey(key) ||
        IsFindKey(key) || (plain && !key->text().isEmpty() && key->text().at(0).isPrint())) {
      // Accepting this event makes Qt deliver the key as an ordinary key press instead of
      // triggering a shortcut.
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// ---- mouse and focus ----

void TColorMemo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const TPos at = PosAt(event->position().toPoint());
  SetCaret(at.Row, at.Column, event->modifiers() & Qt::ShiftModifier);
  // Until the left button is released, mouse moves extend the selection from the anchor set here.
  FDragging = true;
}

void TColorMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return QAbstractScrollArea::mouseMoveEvent(event);
  const TPos at = PosAt(event->position().toPoint());
  SetCaret(at.Row, at.Column, true);
}

void TColorMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  FDragging = false;
}

void TColorMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  // A word: the run of letters and digits around the click.
  const TPos at = PosAt(event->position().toPoint());
  const QString text = RowText(at.Row);
  int from = at.Column, to = at.Column;
  // The bounds check ends both loops at the line's edges. In "foo bar42" a click at column 5
  // selects columns 4 to 9; between two other characters from and to stay equal and nothing is
  // selected.
  auto word = [&](int i) { return i >= 0 && i < text.size() && text.at(i).isLetterOrNumber(); };
  while (word(from - 1)) --from;
  while (word(to)) ++to;
  SetCaret(at.Row, from);
  SetCaret(at.Row, to, true);
}

void TColorMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  FCaretShown = true;
  UpdateRows(FCaret.Row, FCaret.Row + 1);
}

void TColorMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // Only the flag changes; caret and selection keep their places for when the focus returns.
  FCaretShown = false;
  UpdateRows(FCaret.Row, FCaret.Row + 1);
}
