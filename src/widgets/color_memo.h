// TColorMemo: the server text log. A plain text control that keeps every line, takes lines
// in batches, colours lines by its ColorRules and saves itself as CR LF lines of 8-bit bytes.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include "widgets/color_rules.h"

class QMenu;

class TColorMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TColorMemo(QWidget* parent = nullptr);

  // The rules. After changing the collection directly, call RulesChanged so that the text
  // already shown is coloured anew.
  TDrawRules& ColorRules() { return FRules; }
  const TDrawRules& ColorRules() const { return FRules; }
  void RulesChanged();

  // Adds a rule of the given kind with one entry "key;colour" and recolours.
  void AddRule(TKeyDrawingType type, const QString& entry);
  void AddLineEndRule(const QString& entry) { AddRule(dtBeginLineEnd, entry); }
  void ClearRules();

  // Appends one line. Lines are collected and inserted together in one edit at the next turn
  // of the event loop (at most once every kFlushGapMs while lines keep coming), so a flood of
  // text costs one layout pass per batch. Line breaks inside line (CR LF, CR, LF) start
  // further lines. The view follows the end only when it was at the end.
  void AppendLine(const QString& line);
  // Inserts the collected lines now.
  void FlushPending();
  int PendingCount() const { return int(FPending.size()); }

  // The lines of the log, counting collected lines not yet inserted; an empty log has none.
  int LineCount() const;
  QStringList Lines() const;

  // Removes all text, inserted or collected. The rules stay.
  void ClearText();

  // Writes every line followed by CR LF, each as 8-bit (Latin-1) bytes, replacing an existing
  // file. A file that cannot be created or written raises EBrindlecastError "Cannot create
  // file %s"; the log is unchanged either way.
  void SaveToFile(const QString& path) const;

  // The popup menu shown on a right click, owned by the caller; nullptr gives the standard
  // edit menu back.
  void SetPopupMenu(QMenu* menu);
  QMenu* PopupMenu() const { return FPopupMenu; }

  // Colours the lines in view that are not coloured by the current rules yet. Painting does
  // this by itself; lines out of view are coloured when they come into view, so a log of a
  // million lines takes new rules at once.
  void HighlightVisibleLines();

  static constexpr int kFlushGapMs = 25;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ScheduleFlush();
  void ForgetColours(int from, int charsAdded);
  bool ApplyColours(QTextBlock& block) const;
  bool ColourVisibleLines();
  template <typename F>
  void ForEachLine(F&& f) const;

  TDrawRules FRules;
  // Lines of a block are coloured for the rules of one generation; the block's user state
  // holds the generation it was coloured for (-1: never, or its text changed since).
  int FGeneration = 0;
  QStringList FPending;
  QTimer FFlushTimer;
  QElapsedTimer FSinceFlush;
  QMenu* FPopupMenu = nullptr;
  QMetaObject::Connection FPopupConnection;
};
