// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/color_rules.h"

#include <algorithm>

#include "core/app_error.h"
#include "widgets/tcolor.h"

// Turns rules of the form "key;colour" into coloured spans of a log line. Spans parses each entry
// of every enabled rule, searches the line for its key and records a hit. It then cuts the line at
// the hit positions and picks one colour per piece. LayOver uses the same cutting to merge two
// finished span lists. Both join touching pieces of equal colour, so their output is ordered and
// free of overlaps.
TRuleEntry ParseRuleEntry(const QString& entry, const QColor& defaultColor) {
  const qsizetype semicolon = entry.indexOf(';');
  if (semicolon < 0) return {entry.left(kRuleKeyLength), defaultColor};
  const std::optional<QColor> named = BasicColorByName(entry.mid(semicolon + 1).trimmed());
  return {entry.left(std::min<qsizetype>(semicolon, kRuleKeyLength)), named.value_or(defaultColor)};
}

TColorRule& TDrawRules::Add() { return FRules.emplace_back(); }

void TDrawRules::Clear() { FRules.clear(); }

const TColorRule& TDrawRules::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FRules[std::size_t(index)];
}

TColorRule& TDrawRules::operator[](int index) {
  // Reuses the const overload for the bounds check; casting const away is valid because this
  // overload runs only on a non-const collection.
  return const_cast<TColorRule&>(std::as_const(*this)[index]);
}

std::vector<TColorSpan> TDrawRules::Spans(const QString& line) const {
  // Each hit colours from its start to the line's end; later hits outrank earlier ones.
  struct THit {
    int Start;
    QColor Color;
  };
  std::vector<THit> hits;
  for (const TColorRule& rule : FRules) {
    if (!rule.Enabled || rule.KeyDrawingType != dtBeginLineEnd) continue;
    for (const QString& entry : rule.KeyLineEndLst) {
      const TRuleEntry e = ParseRuleEntry(entry, rule.DefKeyColor);
      // An empty key would mark every line; it marks none.
      if (e.Key.isEmpty()) continue;
      const qsizetype at = line.indexOf(e.Key, 0, Qt::CaseSensitive);
      if (at >= 0) hits.push_back({int(at), e.Color});
    }
  }
  // The distinct hit positions are the only places where the colour can change.
  std::vector<int> starts;
  starts.reserve(hits.size());
  for (const THit& h : hits) starts.push_back(h.Start);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  std::vector<TColorSpan> spans;
  const int end = int(line.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const int from = starts[i];
    const int to = i + 1 < starts.size() ? starts[i + 1] : end;
    if (from >= to) continue;
    // The winner at from: the last hit that has begun by then.
    QColor color;
    // No break here: hits are in rule order, so the last match wins. In "abc error", key "b" red
    // then "err" blue gives {1,3,red} and {4,5,blue}; with the rules swapped, red wins throughout
    // as {1,8,red}.
    for (const THit& h : hits)
      if (h.Start <= from) color = h.Color;
    if (!spans.empty() && spans.back().Color == color &&
        spans.back().Start + spans.back().Length == from)
      spans.back().Length += to - from;
    else
      spans.push_back({from, to - from, color});
  }
  return spans;
}

std::vector<TColorSpan> LayOver(const std::vector<TColorSpan>& below,
                                const std::vector<TColorSpan>& above) {
  if (above.empty()) return below;
  // Between two neighbouring cuts neither list changes colour, so testing the left end is enough.
  // Red {0,10} below blue {3,4} cuts at 0, 3, 7, 10 and yields red {0,3}, blue {3,4}, red {7,3}.
  std::vector<int> cuts;
  for (const auto* spans : {&below, &above})
    for (const TColorSpan& s : *spans) {
      cuts.push_back(s.Start);
      cuts.push_back(s.Start + s.Length);
    }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  auto colourAt = [](const std::vector<TColorSpan>& spans, int at) -> const QColor* {
    for (const TColorSpan& s : spans)
      if (s.Start <= at && at < s.Start + s.Length) return &s.Color;
    return nullptr;
  };
  std::vector<TColorSpan> out;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const int from = cuts[i];
    const int to = cuts[i + 1];
    const QColor* c = colourAt(above, from);
    if (!c) c = colourAt(below, from);
    // A gap covered by neither list stays out of the result.
    if (!c) continue;
    if (!out.empty() && out.back().Color == *c && out.back().Start + out.back().Length == from)
      out.back().Length += to - from;
    else
      out.push_back({from, to - from, *c});
  }
  return out;
}
