// SPDX-License-Identifier: GPL-3.0-or-later
// TLogFinder: finds a text or a regular expression in the log's line store, a slice at a
// time, so that a search over millions of lines never holds up the window. It keeps every
// match in line order and the lines that hold one (for the filtered view), and takes up
// lines appended later where it left off.
#pragma once

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class TLogStore;

struct TFindQuery {
  QString Text;
  bool CaseSensitive = false;
  bool Regex = false;
  friend bool operator==(const TFindQuery&, const TFindQuery&) = default;
};

struct TLogMatch {
  std::int64_t Line = 0;
  int Column = 0;
  int Length = 0;
};

class TLogFinder {
 public:
  explicit TLogFinder(const TLogStore& store) : FStore(store) {}

  // Starts a new search from the first line; an empty text finds nothing. A regular
  // expression that does not compile leaves Valid false and Error saying why.
  void Start(TFindQuery query);
  // Forgets the query and every match.
  void Stop();
  // Forgets the matches and starts over with the same query (after the log was cleared).
  void Restart() { Start(FQuery); }

  bool Active() const { return FActive; }
  bool Valid() const { return FValid; }
  QString Error() const { return FError; }
  const TFindQuery& Query() const { return FQuery; }

  // Searches lines from Scanned() on, up to (not including) line upTo, until the deadline
  // passes. True once every line before upTo is searched.
  bool Step(std::int64_t upTo, const QDeadlineTimer& deadline);
  std::int64_t Scanned() const { return FNext; }

  std::int64_t MatchCount() const { return std::int64_t(FMatches.size()); }
  const TLogMatch& Match(std::int64_t k) const { return FMatches[std::size_t(k)]; }
  // The lines that hold a match, ascending.
  const std::vector<std::int64_t>& MatchLines() const { return FLines; }
  // The first match at or after (line, column); MatchCount() when there is none.
  std::int64_t FirstAtOrAfter(std::int64_t line, int column) const;

  // The matches within one line's bytes, as the search finds them.
  std::vector<TLogMatch> MatchesIn(QByteArrayView line) const;

  // Line n (already searched) changed: its matches are found again.
  void LineChanged(std::int64_t n);

 private:
  void Add(std::int64_t line, int column, int length);
  void SearchBytes(const char* begin, const char* end, std::int64_t firstLine,
                   std::int64_t lastLine);
  void SearchLine(std::int64_t n, QByteArrayView bytes);
  std::int64_t LineAt(std::uint32_t at, std::int64_t lo, std::int64_t hi) const;

  const TLogStore& FStore;
  TFindQuery FQuery;
  bool FActive = false;
  bool FValid = false;
  QString FError;
  QRegularExpression FRegex;
  // The literal, folded to lower case unless case counts, and the table that folds.
  QByteArray FNeedle;
  std::array<unsigned char, 256> FFold{};
  int FGuard = 0;            // the position of the byte the sweep looks for
  unsigned char FUpper = 0;  // that byte's other case
  std::int64_t FNext = 0;
  std::vector<TLogMatch> FMatches;
  std::vector<std::int64_t> FLines;
};
