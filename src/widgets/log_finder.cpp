#include "widgets/log_finder.h"

#include <algorithm>
#include <cstring>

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
  const int m = int(FNeedle.size());
  FSkip.fill(m);
  for (int i = 0; i + 1 < m; ++i) FSkip[static_cast<unsigned char>(FNeedle[i])] = m - 1 - i;
}

void TLogFinder::Add(std::int64_t line, int column, int length) {
  FMatches.push_back({line, column, length});
  if (FLines.empty() || FLines.back() != line) FLines.push_back(line);
}

void TLogFinder::SearchBytes(const char* begin, const char* end, std::int64_t firstLine,
                             std::int64_t lastLine) {
  // Lines firstLine..lastLine lie in [begin, end), each ended by a line feed; the pattern
  // holds none, so no match runs from one line into the next. Horspool's skips, on folded
  // bytes.
  const auto* h = reinterpret_cast<const unsigned char*>(begin);
  const std::int64_t n = end - begin;
  const int m = int(FNeedle.size());
  const auto* needle = reinterpret_cast<const unsigned char*>(FNeedle.constData());
  const unsigned char last = needle[m - 1];
  const std::uint32_t base = FStore.Offset(firstLine);
  std::int64_t line = firstLine;
  for (std::int64_t i = 0; i + m <= n;) {
    const unsigned char c = FFold[h[i + m - 1]];
    if (c == last) {
      int j = 0;
      while (j < m - 1 && FFold[h[i + j]] == needle[j]) ++j;
      if (j == m - 1) {
        // The line of the match: the last line starting at or before it.
        std::int64_t lo = line, hi = lastLine;
        const std::uint32_t at = base + std::uint32_t(i);
        while (lo < hi) {
          const std::int64_t mid = lo + (hi - lo + 1) / 2;
          if (FStore.Offset(mid) <= at)
            lo = mid;
          else
            hi = mid - 1;
        }
        line = lo;
        Add(line, int(at - FStore.Offset(line)), m);
        i += m;
        continue;
      }
    }
    i += FSkip[c];
  }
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
