// SPDX-License-Identifier: GPL-3.0-or-later
// TColorMemo: the server text log. Keeps every line as received in its own line store, shows
// them without wrap in a view that lays out and paints only the lines in sight, colours each
// line by its ColorRules when it is drawn, lets the operator select, copy and type, and saves
// itself as CR LF lines of 8-bit bytes.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>

#include "widgets/color_rules.h"
#include "widgets/log_finder.h"
#include "widgets/log_store.h"

class QMenu;
class QKeyEvent;
class QToolButton;
class TLogFindBar;

class TColorMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TColorMemo(QWidget* parent = nullptr);
  ~TColorMemo() override;

  // The rules. After changing the collection directly, call RulesChanged so that the text
  // already shown is coloured anew.
  TDrawRules& ColorRules() { return FRules; }
  const TDrawRules& ColorRules() const { return FRules; }
  void RulesChanged();

  // Adds a rule of the given kind with one entry "key;colour" and recolours.
  void AddRule(TKeyDrawingType type, const QString& entry);
  void AddLineEndRule(const QString& entry) { AddRule(dtBeginLineEnd, entry); }
  void ClearRules();

  // Colours laid over those of the rules, outranking every rule: given a line as shown, the
  // spans to draw on top (for example a line that holds a word the operator watches for).
  // An empty function removes it.
  using TLineOverlay = std::function<std::vector<TColorSpan>(const QString& line)>;
  void SetLineOverlay(TLineOverlay overlay);

  // The colours line n is drawn in: the rules' spans with the overlay's on top.
  std::vector<TColorSpan> LineSpans(std::int64_t n) const;

  // Appends one line. The line is stored at once; the view takes the new lines together at
  // the next turn of the event loop (at most once every kFlushGapMs while lines keep
  // coming). Line breaks inside line (CR LF, CR, LF) start further lines. The view follows
  // the end only when it was at the end.
  void AppendLine(const QString& line);
  // The same for 8-bit bytes as received.
  void AppendBytes(QByteArrayView line);
  // Shows the stored lines now.
  void FlushPending();
  // Lines stored but not in the view yet.
  int PendingCount() const { return int(FStore.Count() - FShown); }
  // Lines in the view.
  std::int64_t ShownLineCount() const { return FShown; }

  // The lines of the log, counting those not in the view yet; an empty log has none.
  int LineCount() const { return int(FStore.Count()); }
  QStringList Lines() const;
  QString Line(std::int64_t n) const { return QString::fromLatin1(FStore.Line(n)); }
  const TLogStore& Store() const { return FStore; }

  // Keeps the older lines in a session file in folder, the newest memoryBytes of them in
  // memory (TLogStore::KeepInSessionFile).
  void KeepOldLinesInFile(const QString& folder,
                          std::int64_t memoryBytes = TLogStore::kMemoryBytes) {
    FStore.KeepInSessionFile(folder, memoryBytes);
  }

  // Removes all text. The rules stay.
  void ClearText();

  // Writes every line followed by CR LF, the bytes as received or as the operator edited
  // them, replacing an existing file. A file that cannot be created or written raises
  // EBrindlecastError "Cannot create file %s"; the log is unchanged either way. With lines
  // given, only that many lines from the first.
  void SaveToFile(const QString& path, std::int64_t lines = -1) const;

  // The popup menu shown on a right click, owned by the caller; nullptr for none.
  void SetPopupMenu(QMenu* menu);
  QMenu* PopupMenu() const { return FPopupMenu; }

  // ---- caret, selection, typing ----
  struct TPos {
    std::int64_t Row = 0;
    int Column = 0;
    friend auto operator<=>(const TPos&, const TPos&) = default;
  };
  // Positions are rows of the view (lines, or the matching lines while filtering) and
  // character columns.
  void SetCaret(std::int64_t row, int column, bool keepAnchor = false);
  TPos Caret() const { return FCaret; }
  TPos Anchor() const { return FAnchor; }  // the other end of the selection
  void MoveCaretToEnd() { SetCaret(RowCount() - 1, 1 << 30); }
  void SelectAll();
  void ClearSelection();
  bool HasSelection() const { return FAnchor != FCaret; }
  // The selected text, lines joined by "\n".
  QString SelectedText() const;
  // Puts the selection on the clipboard.
  void Copy() const;
  void SetCaretWidth(int pixels);
  // The operator's edits, as in a plain text control: text replaces the selection or goes in
  // at the caret, its line breaks (CR LF, CR, LF) starting new lines. Received lines keep
  // coming at the end of the log whatever was edited. While only the matching lines are
  // shown, a selection over several of them is not edited (the lines between are hidden),
  // nor is anything typed while no line matches.
  void InsertText(const QString& text);
  void DeleteSelection() { InsertText({}); }
  void Cut();
  void Paste();
  // Undo and Redo take back and bring again the operator's edits, up to kUndoSteps of them;
  // characters typed one after another count as one edit.
  void Undo();
  void Redo();
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  static constexpr std::size_t kUndoSteps = 1000;

  // ---- the view ----
  std::int64_t RowCount() const;
  std::int64_t RowLine(std::int64_t row) const;
  // Where row is drawn in the viewport (it may lie outside).
  QRect RowRect(std::int64_t row) const;
  int RowHeight() const { return FRowHeight; }
  int TextMargin() const { return FMargin; }  // left of the text in the viewport
  // The font the lines are laid out in: the log's font, without optional shaping.
  const QFont& LineFont() const { return FLayoutFont; }
  std::int64_t FirstRow() const;
  bool AtEnd() const;
  void ScrollToEnd();
  // The "N new lines" mark, shown while the view is away from the end and lines came.
  QToolButton* NewLinesMark() const { return FNewLines; }
  std::int64_t NewLinesWhileAway() const { return FNewWhileAway; }
  // Paints done since the widget was made (for tests and benchmarks).
  int PaintCount() const { return FPaints; }

  // ---- find and filter ----
  // The find bar, made with the log. Its owner may put it in a layout under the log; until
  // then the log shows it along its own lower edge.
  TLogFindBar* FindBar() const { return FFindBar; }
  // Ctrl+F: shows the bar with the keyboard focus in its text.
  void OpenFind();
  // Esc: hides the bar, forgets the search and shows every line again.
  void CloseFind();
  // Starts the search the bar describes, from the first line.
  void StartSearch();
  // Enter and F3, Shift+Enter and Shift+F3: selects the next or previous match, wrapping
  // around at the end of the log.
  void FindNext();
  void FindPrevious();
  // Shows only the lines that hold a match (the rows of the view become those lines).
  void SetFilter(bool on);
  bool Filtering() const { return FFilter; }
  const TLogFinder& Finder() const { return *FFinder; }
  // The search has lines left to look at.
  bool Searching() const;
  std::int64_t CurrentMatch() const { return FCurrent; }
  // The row that shows line, or while filtering the first row at or after it.
  std::int64_t LineRow(std::int64_t line) const;

  // The shortest time between two showings of new lines while they keep coming.
  static constexpr int kFlushGapMs = 50;
  static constexpr int kSearchSliceMs = 8;
  // The longest line (in characters) whose laid out glyphs are kept while it is in view.
  static constexpr int kGlyphsKeptUpTo = 2048;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TLogFinder;
  void ScheduleFlush();
  void LinesShown(std::int64_t oldRows);
  void CatchUp();
  int VisibleRows() const;
  std::vector<TColorSpan> SpansOf(const QString& text) const;
  QList<QTextLayout::FormatRange> MarksOf(std::int64_t row, const QString& text) const;
  bool IsFindKey(const QKeyEvent* event) const;
  bool HandleFindKey(QKeyEvent* event);
  void LinesEdited(std::int64_t first, std::int64_t removed, std::int64_t inserted);
  void ContentCleared();
  void ConnectFindBar();
  void PlaceFindBar();
  void SearchSlice(const QDeadlineTimer& deadline);
  void UpdateFindStatus();
  void SelectMatch(std::int64_t k);
  void SelectFirstMatch();
  void UpdateMetrics();
  void UpdateScrollBars();
  void UpdateNewLinesMark();
  void PlaceNewLinesMark();
  void UpdateRows(std::int64_t from, std::int64_t to);
  void UpdateAll();
  bool Painting() const;
  QString RowText(std::int64_t row) const;
  // Lays out text; the colour of a line drawn in one colour (its layout then has no formats).
  QColor LayOut(QTextLayout& layout, const QString& text) const;
  const QTextLayout& RowLayout(std::int64_t row) const;
  TPos PosAt(const QPoint& point) const;
  void EnsureCaretVisible();
  void SelectionChanged();
  bool IsEditKey(const QKeyEvent* event) const;
  bool HandleEditKey(QKeyEvent* event);
  bool ReplaceRange(TPos from, TPos to, const QString& text, bool typing = false);
  void LinesChanged(std::int64_t first, std::int64_t removed, std::int64_t inserted);
  void PlaceCaretAtLine(TPos at);
  void Replay(bool undo);
  bool HandleNavigation(QKeyEvent* event);

  TLogStore FStore;
  TDrawRules FRules;
  TLineOverlay FOverlay;
  std::int64_t FShown = 0;
  QTimer FFlushTimer;
  bool FFlushPosted = false;  // a flush waits for the next turn of the loop
  QElapsedTimer FSinceFlush;
  QMenu* FPopupMenu = nullptr;
  QMetaObject::Connection FPopupConnection;
  QPointer<QWidget> FWatched;

  int FRowHeight = 1;
  QFont FLayoutFont;
  int FAscent = 0;
  int FCharWidth = 1;
  int FWidest = 0;  // widest line seen so far, in pixels
  int FMargin = 3;
  int FCaretWidth = 1;
  bool FCaretShown = false;
  TPos FCaret;
  TPos FAnchor;
  bool FDragging = false;
  QToolButton* FNewLines = nullptr;
  std::int64_t FNewWhileAway = 0;
  int FPaints = 0;
  bool FBehind = false;  // lines came while the view was not seen
  bool FStick = true;    // the view follows the end

  struct TCachedLayout {
    std::int64_t Line = -1;
    unsigned Generation = 0;
    std::unique_ptr<QTextLayout> Layout;
    QColor Ink;  // the colour of a line drawn in one colour; none for formats or the text's
  };
  mutable std::array<TCachedLayout, 256> FLayouts;
  unsigned FLayoutGeneration = 0;
  const TCachedLayout& RowSlot(std::int64_t row) const;

  // One edit of the operator's: lines [First, First + Removed) made of Old became
  // [First, First + Inserted) made of New; the carets are lines and columns.
  struct TEdit {
    std::int64_t First = 0;
    std::int64_t Removed = 0;
    std::int64_t Inserted = 0;
    std::vector<TLogStore::TPiece> Old;
    std::vector<TLogStore::TPiece> New;
    TPos CaretBefore;
    TPos CaretAfter;
    bool Typing = false;
  };
  std::deque<TEdit> FUndo;
  std::deque<TEdit> FRedo;

  std::unique_ptr<TLogFinder> FFinder;
  TLogFindBar* FFindBar = nullptr;
  bool FFilter = false;
  std::int64_t FCurrent = -1;  // the match last selected by Next or Previous
  bool FSelectFirst = false;   // the first match at or after FSelectFrom is to be selected
  std::int64_t FSelectFrom = 0;
  QTimer FSearchTimer;
  QElapsedTimer FSearchClock;
};
