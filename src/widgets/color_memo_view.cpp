// SPDX-License-Identifier: GPL-3.0-or-later
// The view of the colour log: which rows it shows, their layouts and colours, the scroll
// bars and the mark of new lines, painting and the events that change what is seen.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"
#include "widgets/readable_ink.h"

// ---- the view ----

std::int64_t TColorMemo::RowCount() const {
  return FFilter ? std::int64_t(FFinder->MatchLines().size()) : FShown;
}

std::int64_t TColorMemo::RowLine(std::int64_t row) const {
  if (!FFilter) return row;
  const auto& lines = FFinder->MatchLines();
  return row >= 0 && row < std::int64_t(lines.size()) ? lines[std::size_t(row)] : -1;
}

std::int64_t TColorMemo::LineRow(std::int64_t line) const {
  if (!FFilter) return line;
  const auto& lines = FFinder->MatchLines();
  return std::lower_bound(lines.begin(), lines.end(), line) - lines.begin();
}

QString TColorMemo::RowText(std::int64_t row) const {
  return QString::fromLatin1(FStore.Line(RowLine(row)));
}

std::int64_t TColorMemo::FirstRow() const { return verticalScrollBar()->value(); }

bool TColorMemo::AtEnd() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TColorMemo::ScrollToEnd() {
  CatchUp();
  UpdateScrollBars();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  FNewWhileAway = 0;
  UpdateNewLinesMark();
}

QRect TColorMemo::RowRect(std::int64_t row) const {
  const std::int64_t y = (row - FirstRow()) * FRowHeight;
  const int top = int(std::clamp<std::int64_t>(y, INT_MIN / 2, INT_MAX / 2));
  return QRect(0, top, viewport()->width(), FRowHeight);
}

int TColorMemo::VisibleRows() const { return std::max(1, viewport()->height() / FRowHeight); }

bool TColorMemo::Painting() const {
  return isVisible() && !(window()->windowState() & Qt::WindowMinimized);
}

void TColorMemo::UpdateMetrics() {
  ++FLayoutGeneration;
  // Lines are laid out without the font's optional shaping (kerning, ligatures) where their
  // script does not need it: a log line is read, not typeset, and shaping each line that
  // comes into view was the larger part of its layout. Kept as one font, so that each
  // layout finds its font engine at once.
  FLayoutFont = font();
  FLayoutFont.setStyleStrategy(
      QFont::StyleStrategy(FLayoutFont.styleStrategy() | QFont::PreferNoShaping));
  const QFontMetrics fm(font());
  FRowHeight = std::max(1, fm.lineSpacing());
  FCharWidth = std::max(1, fm.averageCharWidth());
  FWidest = 0;
  if (horizontalScrollBar()->singleStep() != FCharWidth)
    horizontalScrollBar()->setSingleStep(FCharWidth);
}

void TColorMemo::UpdateScrollBars() {
  const int shown = VisibleRows();
  QScrollBar* v = verticalScrollBar();
  // Qt repaints a bar for every step set, changed or not.
  if (v->pageStep() != shown) v->setPageStep(shown);
  const int maximum = int(std::clamp<std::int64_t>(RowCount() - shown, 0, INT_MAX));
  if (maximum > v->maximum()) {
    // A longer log moves no value. The scroll area would lay out its bars again for the
    // range change and so repaint both; with the always shown bars nothing is to be done.
    const QSignalBlocker quiet(v);
    v->setRange(0, maximum);
  } else if (maximum != v->maximum()) {
    v->setRange(0, maximum);
  }
  // The longest line in bytes at the font's mean width, or the widest line drawn if wider.
  const std::int64_t estimate = FStore.LongestLine() * FCharWidth;
  const std::int64_t width = std::max<std::int64_t>(FWidest, estimate) + 2 * FMargin;
  QScrollBar* h = horizontalScrollBar();
  if (h->pageStep() != std::max(1, viewport()->width()))
    h->setPageStep(std::max(1, viewport()->width()));
  h->setRange(0, int(std::clamp<std::int64_t>(width - viewport()->width(), 0, INT_MAX)));
}

void TColorMemo::UpdateRows(std::int64_t from, std::int64_t to) {
  const std::int64_t first = FirstRow();
  const std::int64_t last = first + VisibleRows() + 1;
  from = std::max(from, first);
  to = std::min(to, last);
  if (from >= to || !Painting()) return;
  const QRect top = RowRect(from);
  viewport()->update(QRect(0, top.top(), viewport()->width(), int(to - from) * FRowHeight));
}

void TColorMemo::UpdateAll() {
  if (Painting()) viewport()->update();
}

void TColorMemo::UpdateNewLinesMark() {
  const bool show = FNewWhileAway > 0 && !AtEnd();
  if (show) {
    FNewLines->setText(FNewWhileAway == 1 ? QStringLiteral("1 new line")
                                          : QStringLiteral("%1 new lines").arg(FNewWhileAway));
    FNewLines->adjustSize();
    PlaceNewLinesMark();
  }
  if (FNewLines->isVisible() != show) FNewLines->setVisible(show);
  if (show) FNewLines->raise();
}

void TColorMemo::PlaceNewLinesMark() {
  const QRect v = viewport()->geometry();
  const QSize s = FNewLines->sizeHint();
  FNewLines->setGeometry(v.right() - s.width() - 4, v.bottom() - s.height() - 4, s.width(),
                         s.height());
}

QColor TColorMemo::LayOut(QTextLayout& layout, const QString& text) const {
  layout.setText(text);
  layout.setFont(FLayoutFont);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  // The glyphs are kept with the layout, so that drawing the line (again, as it scrolls) and
  // finding a caret position do not shape its text anew. Not those of a very long line: a
  // few dozen bytes a character in each of the cache's slots would add up to far too much.
  layout.setCacheEnabled(text.size() <= kGlyphsKeptUpTo);
  const std::vector<TColorSpan> spans = SpansOf(text);
  // The rule and alert colours as they read on the log's background (see readable_ink.h).
  const QColor background = palette().color(QPalette::Base);
  QColor ink;
  QList<QTextLayout::FormatRange> ranges;
  if (spans.size() == 1 && spans[0].Start == 0 && spans[0].Length >= text.size()) {
    // One colour over the whole line, the common case of the rules: drawn with that pen,
    // without formats to split the line by.
    ink = ReadableInk(spans[0].Color, background);
  } else {
    for (const TColorSpan& s : spans) {
      QTextLayout::FormatRange r;
      r.start = s.Start;
      r.length = s.Length;
      r.format.setForeground(ReadableInk(s.Color, background));
      ranges.append(r);
    }
  }
  layout.setFormats(ranges);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(1 << 22);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  return ink;
}

const QTextLayout& TColorMemo::RowLayout(std::int64_t row) const { return *RowSlot(row).Layout; }

const TColorMemo::TCachedLayout& TColorMemo::RowSlot(std::int64_t row) const {
  // The lines in view are laid out once and kept while they stay in view, so a scroll or a
  // new line lays out only the lines that come into sight.
  const std::int64_t line = RowLine(row);
  TCachedLayout& slot = FLayouts[std::size_t(std::uint64_t(line) % FLayouts.size())];
  if (!slot.Layout || slot.Line != line || slot.Generation != FLayoutGeneration) {
    // The slot's layout is laid out anew for the line it now holds.
    if (!slot.Layout) slot.Layout = std::make_unique<QTextLayout>();
    slot.Ink = LayOut(*slot.Layout, QString::fromLatin1(FStore.Line(line)));
    slot.Line = line;
    slot.Generation = FLayoutGeneration;
  }
  return slot;
}

void TColorMemo::paintEvent(QPaintEvent* event) {
  ++FPaints;
  QPainter p(viewport());
  const QRect area = event->rect();
  p.fillRect(area, palette().brush(QPalette::Base));
  const std::int64_t first = FirstRow();
  const std::int64_t rows = RowCount();
  const std::int64_t from = first + std::max(0, area.top()) / FRowHeight;
  const std::int64_t to = std::min(rows, first + area.bottom() / FRowHeight + 1);
  const int x0 = FMargin - horizontalScrollBar()->value();
  const TPos selFrom = std::min(FAnchor, FCaret);
  const TPos selTo = std::max(FAnchor, FCaret);
  const QColor plainInk = palette().color(QPalette::Text);
  int widest = FWidest;
  for (std::int64_t row = from; row < to; ++row) {
    const TCachedLayout& slot = RowSlot(row);
    const QTextLayout& layout = *slot.Layout;
    p.setPen(slot.Ink.isValid() ? slot.Ink : plainInk);
    const QString text = layout.text();
    QList<QTextLayout::FormatRange> marks;
    if (HasSelection() && selFrom.Row <= row && row <= selTo.Row) {
      QTextLayout::FormatRange r;
      r.start = row == selFrom.Row ? selFrom.Column : 0;
      const int end = row == selTo.Row ? selTo.Column : int(text.size());
      r.length = end - r.start;
      r.format.setBackground(palette().brush(QPalette::Highlight));
      r.format.setForeground(palette().brush(QPalette::HighlightedText));
      if (r.length > 0) marks.append(r);
      if (row < selTo.Row) {
        // The selected line break: a blank's width after the text.
        const QTextLine line = layout.lineAt(0);
        const int x = x0 + int(line.naturalTextWidth());
        p.fillRect(QRect(x, RowRect(row).top(), FCharWidth, FRowHeight),
                   palette().brush(QPalette::Highlight));
      }
    }
    // Matches of a search are drawn over the selection, so the current one stands out.
    marks.append(MarksOf(row, text));
    const QRect rect = RowRect(row);
    layout.draw(&p, QPointF(x0, rect.top()), marks, area);
    const QTextLine line = layout.lineAt(0);
    widest = std::max(widest, int(std::ceil(line.naturalTextWidth())));
    if (FCaretShown && row == FCaret.Row && FCaretWidth > 0) {
      const int x = x0 + int(line.cursorToX(std::min<int>(FCaret.Column, int(text.size()))));
      p.fillRect(QRect(x, rect.top(), FCaretWidth, FRowHeight), palette().brush(QPalette::Text));
    }
  }
  if (widest > FWidest) {
    FWidest = widest;
    QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
  }
}

void TColorMemo::scrollContentsBy(int dx, int dy) {
  // Only what comes into view is painted; the rest moves.
  if (std::abs(dy) >= VisibleRows() || std::abs(dx) >= viewport()->width())
    viewport()->update();
  else
    viewport()->scroll(dx, dy * FRowHeight);
  UpdateNewLinesMark();
}

void TColorMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const bool follow = FStick;
  UpdateScrollBars();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  PlaceNewLinesMark();
  PlaceFindBar();
}

void TColorMemo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    const bool follow = FStick;
    UpdateMetrics();
    UpdateScrollBars();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    UpdateAll();
  } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
    // A bar laid out elsewhere follows the log's state.
    if (event->type() == QEvent::EnabledChange) FFindBar->setEnabled(isEnabled());
    // The lines' colours follow the background (a desktop turning dark while we run).
    ++FLayoutGeneration;
    UpdateAll();
  }
}

void TColorMemo::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // A minimised window tells its own state changes; the view catches up when it is restored.
  if (FWatched != window()) {
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = window();
    FWatched->installEventFilter(this);
  }
  CatchUp();
}

bool TColorMemo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FWatched && event->type() == QEvent::WindowStateChange)
    QTimer::singleShot(0, this, [this] { CatchUp(); });
  return QAbstractScrollArea::eventFilter(watched, event);
}
