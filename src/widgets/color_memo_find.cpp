// SPDX-License-Identifier: GPL-3.0-or-later
// Finding in the colour log: the find bar's keys, the search in slices of the event loop,
// every match marked where it is drawn, next and previous, and the filter that shows only
// the lines holding a match while new lines keep arriving.
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

namespace {

// Past this, a search shows how far it has come.
constexpr qint64 kShowProgressMs = 100;

const QColor kMatchBackground(255, 236, 100);
const QColor kCurrentBackground(255, 150, 40);

}  // namespace

void TColorMemo::ConnectFindBar() {
  connect(FFindBar, &TLogFindBar::QueryChanged, this, &TColorMemo::StartSearch);
  connect(FFindBar, &TLogFindBar::FilterChanged, this, &TColorMemo::SetFilter);
  connect(FFindBar, &TLogFindBar::Next, this, &TColorMemo::FindNext);
  connect(FFindBar, &TLogFindBar::Previous, this, &TColorMemo::FindPrevious);
  connect(FFindBar, &TLogFindBar::Closed, this, &TColorMemo::CloseFind);
}

void TColorMemo::PlaceFindBar() {
  // Only while the bar is the log's own child; an owner that laid it out places it.
  if (FFindBar->parentWidget() != this) return;
  const int h = FFindBar->isVisibleTo(this) ? FFindBar->sizeHint().height() : 0;
  if (viewportMargins().bottom() != h) setViewportMargins(0, 0, 0, h);
  if (h) {
    const QRect v = viewport()->geometry();
    FFindBar->setGeometry(v.left(), v.bottom() + 1, v.width(), h);
  }
}

void TColorMemo::OpenFind() {
  FFindBar->show();
  PlaceFindBar();
  FFindBar->FocusText();
  if (!FFinder->Active()) StartSearch();
}

void TColorMemo::CloseFind() {
  FSearchTimer.stop();
  SetFilter(false);
  FFinder->Stop();
  FCurrent = -1;
  FFindBar->SetStatus({});
  FFindBar->hide();
  PlaceFindBar();
  setFocus(Qt::OtherFocusReason);
  UpdateAll();
}

bool TColorMemo::Searching() const {
  return FFinder->Active() && FFinder->Valid() && FFinder->Scanned() < FShown;
}

void TColorMemo::StartSearch() {
  // The rows may become other lines: the caret keeps to its line.
  const std::int64_t caretLine = RowLine(FCaret.Row);
  FSearchTimer.stop();
  FFinder->Start(FFindBar->Query());
  FCurrent = -1;
  FSearchClock.start();
  const bool filter = FFindBar->Filtering() && FFinder->Valid();
  if (filter || FFilter) {
    FFilter = filter;
    const std::int64_t row = filter ? 0 : std::max<std::int64_t>(0, caretLine);
    FCaret = FAnchor = {row, 0};
    UpdateScrollBars();
    if (FStick) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    FNewWhileAway = 0;
    UpdateNewLinesMark();
  }
  const std::int64_t oldRows = RowCount();
  SearchSlice(QDeadlineTimer(kSearchSliceMs));
  if (FFilter) LinesShown(oldRows);
  UpdateAll();
}

void TColorMemo::SearchSlice(const QDeadlineTimer& deadline) {
  if (!FFinder->Active()) return;
  if (!FFinder->Step(FShown, deadline)) {
    // The rest in later turns of the event loop, so that the window stays responsive.
    if (!FSearchTimer.isActive()) FSearchTimer.start(0);
  }
  UpdateFindStatus();
}

void TColorMemo::UpdateFindStatus() {
  if (!FFinder->Active()) return FFindBar->SetStatus({});
  const TFindQuery& q = FFinder->Query();
  if (!FFinder->Valid())
    return FFindBar->SetStatus(q.Text.isEmpty() ? QString()
                                                : "Not a valid pattern: " + FFinder->Error());
  const std::int64_t n = FFinder->MatchCount();
  if (Searching() && FSearchClock.elapsed() > kShowProgressMs) {
    const int percent = int(100 * FFinder->Scanned() / std::max<std::int64_t>(1, FShown));
    return FFindBar->SetStatus(QStringLiteral("Searching %1%, %2 found").arg(percent).arg(n));
  }
  if (n == 0) return FFindBar->SetStatus(Searching() ? QString() : QStringLiteral("No matches"));
  FFindBar->SetStatus(QStringLiteral("%1 of %2").arg(FCurrent + 1).arg(n));
}

void TColorMemo::SelectMatch(std::int64_t k) {
  FCurrent = k;
  const TLogMatch& m = FFinder->Match(k);
  const std::int64_t row = LineRow(m.Line);
  // A match out of sight is brought to the middle of the view.
  const std::int64_t first = FirstRow();
  if (row < first || row >= first + VisibleRows())
    verticalScrollBar()->setValue(
        int(std::clamp<std::int64_t>(row - VisibleRows() / 2, 0, INT_MAX)));
  SetCaret(row, m.Column);
  SetCaret(row, m.Column + m.Length, true);
  UpdateFindStatus();
  UpdateAll();
}

void TColorMemo::FindNext() {
  if (!FFinder->Active() || !FFinder->Valid()) return OpenFind();
  const std::int64_t n = FFinder->MatchCount();
  if (n == 0) return UpdateFindStatus();
  const TPos from = std::max(FAnchor, FCaret);
  std::int64_t k = RowCount() ? FFinder->FirstAtOrAfter(RowLine(from.Row), from.Column) : 0;
  if (k >= n) k = 0;  // round from the end to the first
  SelectMatch(k);
}

void TColorMemo::FindPrevious() {
  if (!FFinder->Active() || !FFinder->Valid()) return OpenFind();
  const std::int64_t n = FFinder->MatchCount();
  if (n == 0) return UpdateFindStatus();
  const TPos from = std::min(FAnchor, FCaret);
  std::int64_t k = (RowCount() ? FFinder->FirstAtOrAfter(RowLine(from.Row), from.Column) : 0) - 1;
  if (k < 0) k = n - 1;  // round from the first to the last
  SelectMatch(k);
}

void TColorMemo::SetFilter(bool on) {
  const bool filter = on && FFinder->Active() && FFinder->Valid();
  if (filter == FFilter) return;
  // The caret and the view keep to their lines as the rows change.
  const std::int64_t caretLine = std::max<std::int64_t>(0, RowLine(FCaret.Row));
  const std::int64_t firstLine = std::max<std::int64_t>(0, RowLine(FirstRow()));
  FFilter = filter;
  const std::int64_t rows = RowCount();
  const std::int64_t caretRow = std::min(LineRow(caretLine), std::max<std::int64_t>(0, rows - 1));
  FCaret = FAnchor = {caretRow, 0};
  UpdateScrollBars();
  FNewWhileAway = 0;
  if (FCurrent >= 0) {
    SelectMatch(FCurrent);
  } else if (FStick) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    verticalScrollBar()->setValue(int(std::min<std::int64_t>(LineRow(firstLine), INT_MAX)));
  }
  UpdateNewLinesMark();
  UpdateAll();
}

QList<QTextLayout::FormatRange> TColorMemo::MarksOf(std::int64_t row, const QString&) const {
  QList<QTextLayout::FormatRange> out;
  if (!FFinder->Active() || !FFinder->Valid()) return out;
  const std::int64_t line = RowLine(row);
  const TLogMatch* current =
      FCurrent >= 0 && FCurrent < FFinder->MatchCount() ? &FFinder->Match(FCurrent) : nullptr;
  for (const TLogMatch& m : FFinder->MatchesIn(FStore.Line(line))) {
    QTextLayout::FormatRange r;
    r.start = m.Column;
    r.length = m.Length;
    const bool isCurrent = current && current->Line == line && current->Column == m.Column;
    r.format.setBackground(isCurrent ? kCurrentBackground : kMatchBackground);
    r.format.setForeground(QColor(Qt::black));
    out.append(r);
  }
  return out;
}

bool TColorMemo::IsFindKey(const QKeyEvent* event) const {
  const QKeyCombination key = event->keyCombination();
  return key == QKeyCombination(Qt::ControlModifier, Qt::Key_F) || key.key() == Qt::Key_F3 ||
         (key.key() == Qt::Key_Escape && FFindBar->isVisible());
}

bool TColorMemo::HandleFindKey(QKeyEvent* event) {
  if (!IsFindKey(event)) return false;
  if (event->key() == Qt::Key_F)
    OpenFind();
  else if (event->key() == Qt::Key_Escape)
    CloseFind();
  else if (event->modifiers() & Qt::ShiftModifier)
    FindPrevious();
  else
    FindNext();
  return true;
}

void TColorMemo::LineEdited(std::int64_t line) {
  if (!FFinder->Active()) return;
  FFinder->LineChanged(line);
  FCurrent = -1;
  if (FFilter) UpdateScrollBars();
  UpdateFindStatus();
}

void TColorMemo::ContentCleared() {
  FSearchTimer.stop();
  FCurrent = -1;
  if (!FFinder->Active()) return;
  FFinder->Restart();
  FSearchClock.start();
  UpdateFindStatus();
}
