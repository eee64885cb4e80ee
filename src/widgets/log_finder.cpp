// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/log_finder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "widgets/log_store.h"

namespace {

// Lines between two looks at the clock while a regular expression is searched.
constexpr int kLinesPerLook = 64;

}  // namespace

void TLogFinder::Stop() {
  FActive = false;
  FValid = false;
  FError.clear();
  FQuery = {};
  FMatches.clear();
  FMatches.shrink_to_fit();
  FLines.clear();
  FLines.shrink_to_fit();
  FNext = 0;
}

void TLogFinder::Start(TFindQuery query) {
  Stop();
  FQuery = std::move(query);
  // A search is for text within one line.
  const qsizetype brk = FQuery.Text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (brk >= 0) FQuery.Text.truncate(brk);
  FActive = true;
  FValid = !FQuery.Text.isEmpty();
  if (!FValid) return;
  if (FQuery.Regex) {
    FRegex.setPattern(FQuery.Text);
    FRegex.setPatternOptions(FQuery.CaseSensitive ? QRegularExpression::NoPatternOption
                                                  : QRegularExpression::CaseInsensitiveOption);
    FValid = FRegex.isValid();
    if (!FValid) FError = FRegex.errorString();
    return;
  }
  // The log holds 8-bit text: case is folded over the Latin-1 letters.
  for (int c = 0; c < 256; ++c) {
    int f = c;
    if (!FQuery.CaseSensitive && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)))
      f = c + 0x20;
    FFold[std::size_t(c)] = static_cast<unsigned char>(f);
  }
  FNeedle = FQuery.Text.toLatin1();
  for (char& ch : FNeedle) ch = char(FFold[static_cast<unsigned char>(ch)]);
  // The byte the sweep looks for: the one least likely in server text.
  auto commonness = [](unsigned char c) {
    if (c == ' ') return 100;
    if (std::strchr("etaoinsrhl", c)) return 60;
    if ((c >= 'a' && c <= 'z') || c >= 0xC0) return 30;
    if (c >= '0' && c <= '9') return 20;
    return 5;
  };
  FGuard = 0;
  for (int i = 1; i < int(FNeedle.size()); ++i)
    if (commonness(static_cast<unsigned char>(FNeedle[i])) <
        commonness(static_cast<unsigned char>(FNeedle[FGuard])))
      FGuard = i;
  // Its other case, when case does not count (the folded byte itself otherwise).
  const auto guard = static_cast<unsigned char>(FNeedle[FGuard]);
  FUpper = guard;
  for (int c = 0; c < 256; ++c)
    if (c != guard && FFold[std::size_t(c)] == guard) FUpper = static_cast<unsigned char>(c);
}

void TLogFinder::Add(std::int64_t line, int column, int length) {
  FMatches.push_back({line, column, length});
  if (FLines.empty() || FLines.back() != line) FLines.push_back(line);
}

std::int64_t TLogFinder::LineAt(std::uint32_t at, std::int64_t lo, std::int64_t hi) const {
  // The last line of lo..hi starting at or before the offset at.
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo + 1) / 2;
    if (FStore.Offset(mid) <= at)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

void TLogFinder::SearchBytes(const char* begin, const char* end, std::int64_t firstLine,
                             std::int64_t lastLine) {
  // Lines firstLine..lastLine lie in [begin, end), each ended by a line feed; the pattern
  // holds none, so no match runs from one line into the next. The sweep looks for the
  // pattern's rarest byte (in either case), sixteen bytes at a time, and compares the
  // whole pattern only where that byte is.
  const auto* h = reinterpret_cast<const unsigned char*>(begin);
  const std::int64_t n = end - begin;
  const int m = int(FNeedle.size());
  const auto* needle = reinterpret_cast<const unsigned char*>(FNeedle.constData());
  const std::uint32_t base = FStore.Offset(firstLine);
  std::int64_t line = firstLine;
  std::int64_t next = 0;  // matches do not overlap: none starts before this
  auto candidate = [&](std::int64_t start) {
    if (start < next || start + m > n) return;
    for (int j = 0; j < m; ++j)
      if (FFold[h[start + j]] != needle[j]) return;
    const std::uint32_t at = base + std::uint32_t(start);
    line = LineAt(at, line, lastLine);
    Add(line, int(at - FStore.Offset(line)), m);
    next = start + m;
  };
  const int g = FGuard;
  const unsigned char lower = needle[g];
  const unsigned char upper = FUpper;
  std::int64_t i = g;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(char(lower));
  const __m128i b = _mm_set1_epi8(char(upper));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
    while (mask) {
      candidate(i + __builtin_ctz(mask) - g);
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i)
    if (h[i] == lower || h[i] == upper) candidate(i - g);
}

void TLogFinder::SearchLine(std::int64_t n, QByteArrayView bytes) {
  for (const TLogMatch& m : MatchesIn(bytes)) Add(n, m.Column, m.Length);
}

std::vector<TLogMatch> TLogFinder::MatchesIn(QByteArrayView bytes) const {
  std::vector<TLogMatch> out;
  if (!FActive || !FValid) return out;
  if (FQuery.Regex) {
    const QString text = QString::fromLatin1(bytes);
    for (auto it = FRegex.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      // A match of no characters marks nothing.
      if (m.capturedLength() > 0)
        out.push_back({0, int(m.capturedStart()), int(m.capturedLength())});
    }
    return out;
  }
  const int m = int(FNeedle.size());
  const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
  for (qsizetype i = 0; i + m <= bytes.size();) {
    int j = 0;
    while (j < m && FFold[h[i + j]] == static_cast<unsigned char>(FNeedle[j])) ++j;
    if (j == m) {
      out.push_back({0, int(i), m});
      i += m;
    } else {
      ++i;
    }
  }
  return out;
}

bool TLogFinder::Step(std::int64_t upTo, const QDeadlineTimer& deadline) {
  upTo = std::min(upTo, FStore.Count());
  if (!FActive || !FValid) {
    FNext = std::max(FNext, upTo);
    return true;
  }
  const auto& edits = FStore.Edits();
  while (FNext < upTo) {
    if (FQuery.Regex) {
      const std::int64_t stop = std::min(upTo, FNext + kLinesPerLook);
      for (; FNext < stop; ++FNext) SearchLine(FNext, FStore.Line(FNext));
    } else {
      const TLogStore::TRun run = FStore.RunAt(FNext, upTo);
      const std::int64_t runEnd = run.First + run.Lines;
      // Edited lines are searched in their new text; the bytes between them in one sweep.
      std::int64_t from = run.First;
      auto edit = edits.lower_bound(from);
      while (from < runEnd) {
        const std::int64_t to = edit != edits.end() ? std::min(edit->first, runEnd) : runEnd;
        if (from < to) {
          const std::uint32_t b = FStore.Offset(from);
          const std::uint32_t e = to == runEnd ? run.End : FStore.Offset(to);
          SearchBytes(run.Chunk + b, run.Chunk + e, from, to - 1);
        }
        if (to < runEnd) {
          SearchLine(to, FStore.Line(to));
          ++edit;
        }
        from = to + 1;
      }
      FNext = runEnd;
    }
    if (deadline.hasExpired()) break;
  }
  return FNext >= upTo;
}

std::int64_t TLogFinder::FirstAtOrAfter(std::int64_t line, int column) const {
  const auto it = std::lower_bound(FMatches.begin(), FMatches.end(), std::pair(line, column),
                                   [](const TLogMatch& m, const std::pair<std::int64_t, int>& p) {
                                     return std::pair(m.Line, m.Column) < p;
                                   });
  return it - FMatches.begin();
}

void TLogFinder::LineChanged(std::int64_t n) {
  if (!FActive || !FValid || n >= FNext) return;
  const auto byLine = [](const TLogMatch& m, std::int64_t l) { return m.Line < l; };
  auto from = std::lower_bound(FMatches.begin(), FMatches.end(), n, byLine);
  auto to = std::lower_bound(from, FMatches.end(), n + 1, byLine);
  const std::int64_t at = from - FMatches.begin();
  FMatches.erase(from, to);
  std::vector<TLogMatch> found = MatchesIn(FStore.Line(n));
  for (TLogMatch& m : found) m.Line = n;
  FMatches.insert(FMatches.begin() + at, found.begin(), found.end());
  const auto line = std::lower_bound(FLines.begin(), FLines.end(), n);
  const bool listed = line != FLines.end() && *line == n;
  if (listed && found.empty()) FLines.erase(line);
  if (!listed && !found.empty()) FLines.insert(line, n);
}
