// SPDX-License-Identifier: GPL-3.0-or-later
// The colour log: its scroll bars, its colour rules, taking in lines in batches, clearing,
// and the popup menu. Drawing is in color_memo_view.cpp, the caret and selection in
// color_memo_caret.cpp, saving in color_memo_save.cpp.
#include "widgets/color_memo.h"

#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>

#include "widgets/log_find_bar.h"
#include "widgets/widget_accessible.h"

namespace {

// A scroll bar that repaints only when its look changes: a log that grows by a line moves
// the handle of a long log by less than a pixel, and repainting the bar for every batch
// would cost more than the new line itself.
class TLogScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderValueChange || change == SliderRangeChange || change == SliderStepsChange) {
      // A range and then a value are set one after the other: the look is compared once
      // both are in, at the next turn of the loop (when a repaint would happen anyway).
      if (!FCheckPending) {
        FCheckPending = true;
        QTimer::singleShot(0, this, [this] {
          FCheckPending = false;
          if (Look() != FPainted) update();
        });
      }
      return;
    }
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    FPainted = Look();
    QScrollBar::paintEvent(event);
  }

 private:
  struct TLook {
    QRect Handle;
    bool AtMinimum = false;
    bool AtMaximum = false;
    bool Empty = false;
    friend bool operator==(const TLook&, const TLook&) = default;
  };
  TLook Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), minimum() == maximum()};
  }
  TLook FPainted{QRect(-1, -1, 0, 0)};
  bool FCheckPending = false;
};

}  // namespace

TColorMemo::TColorMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallWidgetAccessibility();
  setVerticalScrollBar(new TLogScrollBar(Qt::Vertical, this));
  setHorizontalScrollBar(new TLogScrollBar(Qt::Horizontal, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

  FFlushTimer.setSingleShot(true);
  connect(&FFlushTimer, &QTimer::timeout, this, &TColorMemo::FlushPending);

  FFinder = std::make_unique<TLogFinder>(FStore);
  FSearchTimer.setSingleShot(true);
  connect(&FSearchTimer, &QTimer::timeout, this, [this] {
    const std::int64_t oldRows = RowCount();
    SearchSlice(QDeadlineTimer(kSearchSliceMs));
    if (FFilter) LinesShown(oldRows);
  });
  FFindBar = new TLogFindBar(this);
  FFindBar->hide();
  ConnectFindBar();

  FNewLines = new QToolButton(this);
  FNewLines->setObjectName("NewLinesMark");
  FNewLines->setCursor(Qt::PointingHandCursor);
  FNewLines->setFocusPolicy(Qt::NoFocus);
  // Opaque, so that showing or changing it does not repaint the lines beneath.
  FNewLines->setAutoFillBackground(true);
  FNewLines->hide();
  connect(FNewLines, &QToolButton::clicked, this, &TColorMemo::ScrollToEnd);

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    FStick = value >= verticalScrollBar()->maximum();
    if (FStick && FNewWhileAway) {
      FNewWhileAway = 0;
      UpdateNewLinesMark();
    }
  });
  UpdateMetrics();
  UpdateScrollBars();
}

TColorMemo::~TColorMemo() = default;

// ---- rules ----

void TColorMemo::RulesChanged() {
  ++FLayoutGeneration;
  UpdateAll();
}

void TColorMemo::AddRule(TKeyDrawingType type, const QString& entry) {
  TColorRule& rule = FRules.Add();
  rule.KeyDrawingType = type;
  rule.KeyLineEndLst.append(entry);
  RulesChanged();
}

void TColorMemo::ClearRules() {
  FRules.Clear();
  RulesChanged();
}

void TColorMemo::SetLineOverlay(TLineOverlay overlay) {
  FOverlay = std::move(overlay);
  ++FLayoutGeneration;
  UpdateAll();
}

std::vector<TColorSpan> TColorMemo::SpansOf(const QString& text) const {
  std::vector<TColorSpan> spans = FRules.Spans(text);
  if (FOverlay) spans = LayOver(spans, FOverlay(text));
  return spans;
}

std::vector<TColorSpan> TColorMemo::LineSpans(std::int64_t n) const {
  return SpansOf(QString::fromLatin1(FStore.Line(n)));
}

// ---- lines ----

void TColorMemo::AppendLine(const QString& line) { AppendBytes(line.toLatin1()); }

void TColorMemo::AppendBytes(QByteArrayView line) {
  const char* p = line.data();
  const char* const end = p + line.size();
  // Most lines hold no line break: one look for each kind of break, then one copy.
  if (!std::memchr(p, '\n', std::size_t(line.size())) &&
      !std::memchr(p, '\r', std::size_t(line.size()))) {
    FStore.Append(line);
  } else {
    for (;;) {
      const char* q = p;
      while (q < end && *q != '\r' && *q != '\n') ++q;
      FStore.Append(QByteArrayView(p, q - p));
      if (q == end) break;
      p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
  }
  ScheduleFlush();
}

void TColorMemo::ScheduleFlush() {
  if (FFlushPosted || FFlushTimer.isActive()) return;
  // Right away after a quiet spell; while lines keep coming, once every kFlushGapMs, so that
  // a stream is shown twenty times a second, each time scrolled and painted once for all
  // the lines it brought, instead of at every socket read: a steady stream of a few dozen
  // lines a second costs a third less than with a paint for each of its lines.
  const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : kFlushGapMs;
  if (since < kFlushGapMs) {
    FFlushTimer.start(int(kFlushGapMs - since));
    return;
  }
  // At the next turn of the loop: a quiet stream of a line now and then sets up and takes
  // down no timer for each line.
  FFlushPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (FFlushPosted) FlushPending();
      },
      Qt::QueuedConnection);
}

void TColorMemo::FlushPending() {
  FFlushPosted = false;
  if (FFlushTimer.isActive()) FFlushTimer.stop();
  if (FShown == FStore.Count()) return;
  const std::int64_t oldRows = RowCount();
  FShown = FStore.Count();
  // New lines are searched as they come, so that a filtered view shows them at once.
  if (FFinder->Active()) SearchSlice(QDeadlineTimer(2));
  LinesShown(oldRows);
  ColorMemoRowsAdded(this, oldRows);
  FSinceFlush.start();
}

void TColorMemo::LinesShown(std::int64_t oldRows) {
  const std::int64_t rows = RowCount();
  if (!Painting()) {
    // Hidden or minimised: the lines are stored; the view catches up when it is seen.
    FBehind = true;
    return;
  }
  if (rows == oldRows) return;
  const bool follow = FStick;
  UpdateScrollBars();
  if (follow) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    FNewWhileAway += rows - oldRows;
    UpdateNewLinesMark();
  }
  // Rows that came into an unfilled view; when the view moved, the scroll painted them.
  UpdateRows(oldRows, rows);
}

void TColorMemo::CatchUp() {
  if (!FBehind || !Painting()) return;
  FBehind = false;
  const bool follow = FStick;
  UpdateScrollBars();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  UpdateAll();
}

QStringList TColorMemo::Lines() const {
  QStringList lines;
  lines.reserve(LineCount());
  for (std::int64_t n = 0; n < FStore.Count(); ++n) lines.append(Line(n));
  return lines;
}

void TColorMemo::ClearText() {
  ++FLayoutGeneration;
  FFlushTimer.stop();
  FFlushPosted = false;
  FStore.Clear();
  FUndo.clear();
  FRedo.clear();
  FShown = 0;
  FCaret = FAnchor = TPos{};
  FWidest = 0;
  FNewWhileAway = 0;
  FStick = true;
  ContentCleared();
  UpdateScrollBars();
  UpdateNewLinesMark();
  UpdateAll();
}

// ---- popup ----

void TColorMemo::SetPopupMenu(QMenu* menu) {
  disconnect(FPopupConnection);
  FPopupMenu = menu;
  if (!menu) {
    setContextMenuPolicy(Qt::DefaultContextMenu);
    return;
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  FPopupConnection =
      connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (FPopupMenu) FPopupMenu->popup(mapToGlobal(pos));
      });
}
