#include "widgets/color_memo.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QPaintEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>

#include "core/app_error.h"

TColorMemo::TColorMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // The log keeps everything without limit and the operator may type into it; an undo stack
  // would grow with every line appended.
  setUndoRedoEnabled(false);
  setMaximumBlockCount(0);
  setReadOnly(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setWordWrapMode(QTextOption::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  FFlushTimer.setSingleShot(true);
  connect(&FFlushTimer, &QTimer::timeout, this, &TColorMemo::FlushPending);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int from, int, int charsAdded) { ForgetColours(from, charsAdded); });
}

// ---- rules ----

void TColorMemo::RulesChanged() {
  ++FGeneration;
  viewport()->update();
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

void TColorMemo::ForgetColours(int from, int charsAdded) {
  // Edited or new blocks are coloured again when they are next shown.
  const QTextBlock last = document()->findBlock(from + charsAdded);
  for (QTextBlock b = document()->findBlock(from); b.isValid(); b = b.next()) {
    b.setUserState(-1);
    if (b == last) break;
  }
}

bool TColorMemo::ApplyColours(QTextBlock& block) const {
  QTextLayout* layout = block.layout();
  QList<QTextLayout::FormatRange> ranges;
  for (const TColorSpan& s : FRules.Spans(block.text())) {
    QTextLayout::FormatRange r;
    r.start = s.Start;
    r.length = s.Length;
    r.format.setForeground(s.Color);
    ranges.append(r);
  }
  // A line that keeps its colours keeps its layout too.
  if (ranges == layout->formats()) return false;
  layout->setFormats(ranges);
  return true;
}

bool TColorMemo::ColourVisibleLines() {
  // The lines that fit the view from the first one shown, counted with the font's height
  // (a line is never lower than that), so that a line is coloured before it is laid out and
  // so laid out once.
  const qreal lineHeight = std::max<qreal>(1.0, QFontMetricsF(document()->defaultFont()).height());
  const int fit = int(viewport()->height() / lineHeight) + 2;
  int from = -1;
  int to = -1;
  QTextBlock block = firstVisibleBlock();
  for (int n = 0; n < fit && block.isValid(); ++n, block = block.next()) {
    if (block.userState() == FGeneration) continue;
    block.setUserState(FGeneration);
    if (!ApplyColours(block)) continue;
    if (from < 0) from = block.position();
    to = block.position() + block.length();
  }
  if (from < 0) return false;
  // New formats need the touched lines laid out again. Telling the layout now, and only
  // about these lines, keeps the note of the change from reaching into the next edit (which
  // would then walk every line from here to the end). Its repaint request is held back: the
  // callers paint.
  QSignalBlocker quiet(document()->documentLayout());
  document()->markContentsDirty(from, std::min(to, document()->characterCount()) - from);
  return true;
}

void TColorMemo::HighlightVisibleLines() {
  if (ColourVisibleLines()) viewport()->update();
}

void TColorMemo::paintEvent(QPaintEvent* event) {
  // Whatever made a line's colours stale also asked for it to be painted; should this paint
  // cover less than the view, the rest follows.
  if (ColourVisibleLines() && !event->rect().contains(viewport()->rect())) viewport()->update();
  QPlainTextEdit::paintEvent(event);
}

// ---- lines ----

void TColorMemo::AppendLine(const QString& line) {
  if (line.contains('\r') || line.contains('\n')) {
    QString text = line;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    FPending.append(text.split('\n'));
  } else {
    FPending.append(line);
  }
  ScheduleFlush();
}

void TColorMemo::ScheduleFlush() {
  if (FFlushTimer.isActive()) return;
  // Right away after a quiet spell; while lines keep coming, one batch every kFlushGapMs, so
  // that a flood is painted a few dozen times a second instead of at every socket read.
  const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : kFlushGapMs;
  FFlushTimer.start(int(std::max<qint64>(0, kFlushGapMs - since)));
}

void TColorMemo::FlushPending() {
  FFlushTimer.stop();
  if (FPending.isEmpty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  QString text = FPending.join('\n');
  if (!document()->isEmpty()) text.prepend('\n');
  FPending.clear();

  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  cursor.insertText(text);
  cursor.endEditBlock();
  if (atEnd) bar->setValue(bar->maximum());
  FSinceFlush.start();
}

int TColorMemo::LineCount() const {
  const int inserted = document()->isEmpty() ? 0 : document()->blockCount();
  return inserted + int(FPending.size());
}

template <typename F>
void TColorMemo::ForEachLine(F&& f) const {
  if (!document()->isEmpty()) {
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) f(b.text());
  }
  for (const QString& line : FPending) f(line);
}

QStringList TColorMemo::Lines() const {
  QStringList lines;
  lines.reserve(LineCount());
  ForEachLine([&](const QString& line) { lines.append(line); });
  return lines;
}

void TColorMemo::ClearText() {
  FFlushTimer.stop();
  FPending.clear();
  clear();
}

void TColorMemo::SaveToFile(const QString& path) const {
  const std::string message =
      "Cannot create file " + QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
  // The file is written beside its place and then put there in one step, so a failed save
  // leaves an existing file as it was. A file the user may not write is not replaced.
  const QFileInfo info(path);
  if (info.exists() && (!info.isFile() || !info.isWritable())) throw EBrindlecastError(message);
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) throw EBrindlecastError(message);

  constexpr qsizetype kChunk = 1 << 20;
  QByteArray chunk;
  chunk.reserve(kChunk + 4096);
  bool ok = true;
  auto put = [&](const QByteArray& bytes) {
    if (ok && file.write(bytes) != bytes.size()) ok = false;
  };
  ForEachLine([&](const QString& line) {
    // An operator's Shift+Enter splits a block into shown lines; they are saved as lines.
    chunk += QString(line).replace(QChar::LineSeparator, QLatin1String("\r\n")).toLatin1();
    chunk += "\r\n";
    if (chunk.size() >= kChunk) {
      put(chunk);
      chunk.clear();
    }
  });
  put(chunk);
  if (!ok || !file.commit()) throw EBrindlecastError(message);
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
