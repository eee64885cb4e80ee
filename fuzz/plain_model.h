// SPDX-License-Identifier: GPL-3.0-or-later
// Plain models of the server link's text rules for the fuzz targets to hold the real code
// against: each rule written out the slow, obvious way (working copies, deletions from the
// front, one character at a time), sharing nothing with the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plain {

inline constexpr std::size_t npos = std::string::npos;

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Equal when the case of ASCII letters is ignored.
inline bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// A text for a report: bytes outside printable ASCII as \xHH.
inline std::string Escape(const std::string& t) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : t) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// An error's text as the error carries it: like every exception text it ends at its first
// NUL byte.
inline std::string ErrorText(const std::string& t) { return t.substr(0, t.find('\0')); }

inline bool HasGroup(const std::string& t) { return t.find('{') != npos; }

inline std::string StripOuterBraces(const std::string& t) {
  return t.size() < 3 ? std::string() : t.substr(1, t.size() - 2);
}

inline std::string Unbrace(const std::string& t) { return HasGroup(t) ? StripOuterBraces(t) : t; }

// Characters from..to, both included, cut at the end of t.
inline std::string CopyRange(const std::string& t, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i <= to && i < t.size(); ++i) out += t[i];
  return out;
}

struct TRange {
  std::size_t Start;
  std::size_t Finish;
};

// The first group: its "{" and the "}" that brings the count back to zero; a group that is
// never closed runs to one behind the last character.
inline TRange FindGroup(const std::string& t) {
  const std::size_t start = t.find('{');
  if (start == npos) return {t.size(), t.size()};
  int depth = 1;
  std::size_t p = start;
  while (depth > 0) {
    ++p;
    if (p >= t.size()) return {start, t.size()};
    if (t[p] == '{') ++depth;
    if (t[p] == '}') --depth;
  }
  return {start, p};
}

inline std::string Content(const std::string& t, TRange r) {
  return r.Finish == 0 ? std::string() : CopyRange(t, r.Start + 1, r.Finish - 1);
}

inline void ListGroups(const std::string& text, std::vector<std::string>& list) {
  std::string work = text;
  while (work.find('{') != npos) {
    const TRange r = FindGroup(work);
    list.push_back(Content(work, r));
    work.erase(r.Start, r.Finish - r.Start + 1);
  }
}

inline void SplitItems(const std::string& text, const std::string& sep, bool braces,
                       std::vector<std::string>& list) {
  if (sep.empty() || text.find(sep) == npos) {
    list.push_back(text);
    return;
  }
  std::string work = text;
  while (!work.empty()) {
    if (braces && work[0] == '{') {
      const TRange r = FindGroup(work);
      list.push_back(Content(work, r));
      work.erase(r.Start, r.Finish - r.Start + 1);
      if (!work.empty() && work[0] == ' ') work.erase(0, 1);
      continue;
    }
    const std::size_t n = work.find(sep);
    const std::string item = n == npos ? work : work.substr(0, n);
    if (!item.empty()) list.push_back(item);
    if (n == npos) break;
    work.erase(0, n + sep.size());
  }
}

// The integer conversion: blanks, a sign, decimal digits or hexadecimal after "$" or "0x";
// nothing when the text is anything else or the number does not fit 32 signed bits.
inline std::optional<std::int32_t> StrToInt(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int base = 10;
  if (t.compare(i, 1, "$") == 0) {
    base = 16;
    i += 1;
  } else if (t.compare(i, 2, "0x") == 0) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return std::nullopt;
  const std::string digits = base == 16 ? "0123456789abcdef" : "0123456789";
  long long value = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    const std::size_t d = digits.find(c);
    if (d == npos) return std::nullopt;
    value = value * base + static_cast<long long>(d);
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace plain
