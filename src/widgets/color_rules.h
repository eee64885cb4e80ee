// SPDX-License-Identifier: GPL-3.0-or-later
// The colour rules of the colour log: each rule names keys and colours ("key;colour"), and a
// line is drawn in a rule's colour from the first occurrence of its key to the line's end.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

enum TKeyDrawingType {
  dtBeginLineEnd,  // from the key's first occurrence to the end of the line
};

struct TColorRule {
  TKeyDrawingType KeyDrawingType = dtBeginLineEnd;
  // Entries "key;colour": the key is the text before the first ";", the colour the rest with
  // blanks trimmed, one of the 16 basic colour names in any case. Without ";" (or with an
  // unknown name) the whole entry is the key and takes DefKeyColor.
  QStringList KeyLineEndLst;
  // Kept with the rule; the drawing does not consult them (keys always compare with regard
  // to case, anywhere in the line).
  int ZOrder = 0;
  bool KeyCase = false;
  bool PartWord = false;
  // A disabled rule colours nothing.
  bool Enabled = true;
  QColor DefKeyColor = Qt::red;
};

// Keys are compared over at most their first six characters.
inline constexpr int kRuleKeyLength = 6;

// One entry split into the key as it is compared (at most six characters) and its colour.
struct TRuleEntry {
  QString Key;
  QColor Color;
};
TRuleEntry ParseRuleEntry(const QString& entry, const QColor& defaultColor);

// A coloured stretch of one line.
struct TColorSpan {
  int Start = 0;
  int Length = 0;
  QColor Color;
  friend bool operator==(const TColorSpan&, const TColorSpan&) = default;
};

// The spans of below with those of above laid over them: where they overlap, above wins.
// Both ordered and not overlapping; so is the result.
std::vector<TColorSpan> LayOver(const std::vector<TColorSpan>& below,
                                const std::vector<TColorSpan>& above);

// The ColorRules collection, in the order the rules were added.
class TDrawRules {
 public:
  // Appends a rule with default properties; the reference stays valid until Clear.
  TColorRule& Add();
  void Clear();
  int Count() const { return int(FRules.size()); }
  // An index outside the collection raises EListError "List index out of bounds (%d)".
  const TColorRule& operator[](int index) const;
  TColorRule& operator[](int index);

  // The spans of line, ordered and not overlapping. Where two rules' spans overlap, the rule
  // added later wins; text outside every span is in no span.
  std::vector<TColorSpan> Spans(const QString& line) const;

 private:
  std::deque<TColorRule> FRules;
};
