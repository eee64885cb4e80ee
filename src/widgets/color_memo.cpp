// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/color_memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryFile>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/app_error.h"
#include "widgets/log_find_bar.h"
#include "widgets/readable_ink.h"
#include "widgets/widget_accessible.h"

namespace {

// The selection handed to the X11 primary selection: its text is made only when another
// program asks for it, so selecting a million lines costs nothing until then.
class TSelectionData : public QMimeData {
 public:
  TSelectionData(const TColorMemo* memo, QString (*text)(const TColorMemo*))
      : FMemo(memo), FText(text) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& mimeType) const override {
    return mimeType == QLatin1String("text/plain");
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (!hasFormat(mimeType) || !FMemo) return {};
    Q_UNUSED(type);
    return FText(FMemo);
  }

 private:
  QPointer<const TColorMemo> FMemo;
  QString (*FText)(const TColorMemo*);
};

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

namespace {
// The file that path names, through any symbolic links: a saved log goes into the file a
// link points to, and the link stays. Empty for a loop of links.
QString LinkTarget(const QString& path) {
  QFileInfo info(path);
  for (int hops = 0; info.isSymLink(); ++hops) {
    if (hops == 40) return {};
    info.setFile(info.symLinkTarget());
  }
  return info.absoluteFilePath();
}

// Whether this process may write the existing file at target, asked of the file itself, so
// that a read-only file counts also for root with its capabilities lowered.
bool MayWriteExisting(const QByteArray& target) {
  const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Whether this process may make a new file in folder.
bool MayAddTo(const QString& folder) {
  return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}
}  // namespace

void TColorMemo::SaveToFile(const QString& path, std::int64_t lines) const {
  const std::string message =
      "Cannot create file " + QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
  // The file is written beside its place and then put there in one step, so a failed save
  // leaves an existing file as it was. A file the user may not write is not replaced. The
  // step is a rename without waiting for the disk: the kernel keeps a replaced file's
  // data ahead of the rename, and waiting would double the time of a big save. Where the
  // folder takes no new file, an existing file that may be written is written in place.
  const QString targetPath = LinkTarget(path);
  if (targetPath.isEmpty()) throw EBrindlecastError(message);
  const QFileInfo info(targetPath);
  const QByteArray target = QFile::encodeName(targetPath);
  struct stat existing {};
  const bool exists = ::stat(target.constData(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || !MayWriteExisting(target)))
    throw EBrindlecastError(message);
  if (!info.absoluteDir().exists()) throw EBrindlecastError(message);
  QTemporaryFile beside(info.absoluteDir().filePath(info.fileName() + ".XXXXXX"));
  QFile inPlace(targetPath);
  QFileDevice* out = &beside;
  if (beside.open()) {
    // A new file gets the permissions any new file gets; a replaced one keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(beside.handle(), exists ? (existing.st_mode & 07777) : (0666 & ~mask));
  } else if (exists && !MayAddTo(info.absolutePath()) &&
             inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Only where the folder refuses a new file: a folder that takes one but failed it (a
    // full disk) would see the old text lost to a save that cannot end.
    out = &inPlace;
  } else {
    throw EBrindlecastError(message);
  }
  QFileDevice& file = *out;

  // Lines go out through one buffer written straight to the file; where a line ends is in
  // the index, so the bytes are read once, by the copy.
  constexpr std::size_t kBuffer = std::size_t(4) << 20;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  std::size_t used = 0;
  bool ok = true;
  auto write = [&](const char* data, std::size_t size) {
    for (std::size_t done = 0; ok && done < size;) {
      const qint64 n = file.write(data + done, qint64(size - done));
      if (n <= 0) ok = false;
      done += std::size_t(std::max<qint64>(n, 0));
    }
  };
  auto put = [&](const char* data, std::size_t size) {
    if (used + size + 2 > kBuffer) {
      write(buffer.get(), used);
      used = 0;
      if (size + 2 > kBuffer) {
        write(data, size);
        write("\r\n", 2);
        return;
      }
    }
    std::memcpy(buffer.get() + used, data, size);
    buffer[used + size] = '\r';
    buffer[used + size + 1] = '\n';
    used += size + 2;
  };
  const std::int64_t count = lines < 0 ? FStore.Count() : std::min(lines, FStore.Count());
  for (std::int64_t n = 0; n < count && ok;) {
    const TLogStore::TRun run = FStore.RunAt(n, count);
    if (!run.Chunk) {
      put(run.Text.data(), std::size_t(run.Text.size()));  // a line the operator typed
    } else {
      std::uint32_t begin = run.Begin;
      for (std::int64_t i = 0; i < run.Lines && ok; ++i) {
        const std::uint32_t next =
            i + 1 < run.Lines ? FStore.Offset(run.Received + i + 1) : run.End;
        put(run.Chunk + begin, next - begin - 1);
        begin = next;
      }
    }
    n += run.Lines;
  }
  write(buffer.get(), used);
  if (!ok || !file.flush()) throw EBrindlecastError(message);
  if (out == &inPlace) return;
  if (::rename(QFile::encodeName(beside.fileName()).constData(), target.constData()) != 0)
    throw EBrindlecastError(message);
  beside.setAutoRemove(false);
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

// ---- caret and selection ----

TColorMemo::TPos TColorMemo::PosAt(const QPoint& point) const {
  const std::int64_t rows = RowCount();
  if (rows == 0) return {};
  const std::int64_t row =
      std::clamp<std::int64_t>(FirstRow() + std::max(0, point.y()) / FRowHeight, 0, rows - 1);
  const int x = point.x() - (FMargin - horizontalScrollBar()->value());
  return {row, RowLayout(row).lineAt(0).xToCursor(x)};
}

void TColorMemo::SetCaret(std::int64_t row, int column, bool keepAnchor) {
  const std::int64_t rows = RowCount();
  TPos to;
  if (rows > 0) {
    to.Row = std::clamp<std::int64_t>(row, 0, rows - 1);
    to.Column = std::clamp<int>(column, 0, int(FStore.Line(RowLine(to.Row)).size()));
  }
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
    if (x > h->maximum()) {
      FWidest = std::max(FWidest, x + FCharWidth);
      UpdateScrollBars();
    }
    h->setValue(x - width + width / 4);
  }
}

void TColorMemo::SelectAll() {
  const std::int64_t rows = RowCount();
  if (rows == 0) return;
  FAnchor = {};
  FCaret = {rows - 1, int(FStore.Line(RowLine(rows - 1)).size())};
  UpdateAll();
  SelectionChanged();
}

void TColorMemo::ClearSelection() {
  if (!HasSelection()) return;
  UpdateAll();
  FAnchor = FCaret;
}

QString TColorMemo::SelectedText() const {
  if (!HasSelection()) return {};
  const TPos from = std::min(FAnchor, FCaret);
  const TPos to = std::max(FAnchor, FCaret);
  QByteArray bytes;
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
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Clipboard);
}

void TColorMemo::SelectionChanged() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!HasSelection() || !clipboard->supportsSelection()) return;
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
  TPos to = FCaret;
  const int length = int(FStore.Line(RowLine(to.Row)).size());
  switch (event->key()) {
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
  SetCaret(to.Row, to.Column, shift);
  return true;
}

void TColorMemo::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::Copy) {
    Copy();
  } else if (HandleFindKey(event) || HandleNavigation(event) || HandleEditKey(event)) {
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

bool TColorMemo::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys the log uses itself are not window shortcuts while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain =
        !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (key == QKeySequence::SelectAll || key == QKeySequence::Copy || IsEditKey(key) ||
        IsFindKey(key) || (plain && !key->text().isEmpty() && key->text().at(0).isPrint())) {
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
  FCaretShown = false;
  UpdateRows(FCaret.Row, FCaret.Row + 1);
}
