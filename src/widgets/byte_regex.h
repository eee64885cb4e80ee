// SPDX-License-Identifier: GPL-3.0-or-later
// TByteRegex: a regular expression of the find bar's language (Perl-like, as the operator
// knows it from QRegularExpression) matched on the log's 8-bit bytes as they are stored,
// through PCRE2's 8-bit library and its JIT, with the Latin-1 letters folded when case does
// not count. No line is turned into text to be searched.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <memory>

class TByteRegex {
 public:
  TByteRegex();
  ~TByteRegex();
  TByteRegex(const TByteRegex&) = delete;
  TByteRegex& operator=(const TByteRegex&) = delete;

  // Compiles pattern (Latin-1 bytes); false when it does not compile.
  bool Compile(QByteArrayView pattern, bool caseSensitive);
  void Reset();
  bool Compiled() const { return FCode != nullptr; }

  // Whether the pattern, run over many lines at once, finds in every line exactly what it
  // finds in the line alone, except where a match runs over a line feed: it holds nothing
  // that looks past a line's ends without taking the line feed into the match (assertions
  // other than ^, $ and \b, possessive or atomic repeats, verbs, \K, option changes of
  // newline handling).
  bool ManyLinesAtOnce() const { return FManyLines; }

  // The next match in subject[0, size) from pos on, as global matching finds them: after an
  // empty match the same place is tried for a match of at least one byte, then the next
  // byte. pos and afterEmpty carry the state from one call to the next (start with 0 and
  // false). False when there is none, or when the match failed (Failed() then says so).
  bool Next(const char* subject, std::size_t size, std::size_t& pos, bool& afterEmpty,
            std::size_t& start, std::size_t& end);
  bool Failed() const { return FFailed; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  void* FCode = nullptr;
  bool FManyLines = false;
  bool FFailed = false;
};
