// SPDX-License-Identifier: GPL-3.0-or-later
// The brace-group text operations of the daemon client and the one integer conversion of
// daemon numbers.
#include "link/message_syntax.h"

#include "core/app_error.h"
#include "link/hlds.h"

namespace hlsyntax {

std::size_t MatchingBrace(std::string_view Text, std::size_t Start) {
  const char* const Begin = Text.data();
  const char* const End = Begin + Text.size();
  const char* P = Begin + Start + 1;
  std::size_t Depth = 1;
#if defined(__SSE2__)
  // Sixteen bytes at a time: only the braces among them are looked at one by one.
  const __m128i Open = _mm_set1_epi8('{');
  const __m128i Close = _mm_set1_epi8('}');
  for (; End - P >= 16; P += 16) {
    const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    unsigned Mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(Chunk, Open), _mm_cmpeq_epi8(Chunk, Close))));
    for (; Mask != 0; Mask &= Mask - 1) {
      const char* const Brace = P + __builtin_ctz(Mask);
      if (*Brace == '{')
        ++Depth;
      else if (--Depth == 0)
        return static_cast<std::size_t>(Brace - Begin);
    }
  }
#endif
  for (; P < End; ++P) {
    const char C = *P;
    if (C == '{') {
      ++Depth;
    } else if (C == '}' && --Depth == 0) {
      return static_cast<std::size_t>(P - Begin);
    }
  }
  return Text.size();
}

namespace {
[[noreturn]] void NotAnInteger(std::string_view Text) {
  throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

int DigitValue(char C, int Base) {
  int V = 99;
  if (C >= '0' && C <= '9')
    V = C - '0';
  else if (C >= 'a' && C <= 'f')
    V = C - 'a' + 10;
  else if (C >= 'A' && C <= 'F')
    V = C - 'A' + 10;
  return V < Base ? V : -1;
}
}  // namespace

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits (either case)
// after "$" or "0x". Hexadecimal numbers are magnitudes like decimal ones: "$FFFFFFFF" is an
// overflow, not -1, and "-$80000000" is the smallest value.
std::int32_t ToInt(std::string_view Text) {
  const std::size_t N = Text.size();
  std::size_t I = 0;
  while (I < N && Text[I] == ' ') ++I;
  bool Negative = false;
  if (I < N && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  int Base = 10;
  if (I < N && Text[I] == '$') {
    Base = 16;
    ++I;
  } else if (I + 1 < N && Text[I] == '0' && Text[I + 1] == 'x') {
    Base = 16;
    I += 2;
  }
  if (I == N) NotAnInteger(Text);
  const std::uint64_t Limit = Negative ? 2147483648ULL : 2147483647ULL;
  std::uint64_t Magnitude = 0;
  for (; I < N; ++I) {
    const int D = DigitValue(Text[I], Base);
    if (D < 0) NotAnInteger(Text);
    Magnitude = Magnitude * static_cast<unsigned>(Base) + static_cast<unsigned>(D);
    if (Magnitude > Limit) NotAnInteger(Text);
  }
  return Negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(Magnitude))
                  : static_cast<std::int32_t>(Magnitude);
}

}  // namespace hlsyntax

bool THlds::HasGroup(const std::string& Text) { return hlsyntax::HasGroup(Text); }

std::string THlds::StripOuterBraces(const std::string& Text) {
  return std::string(hlsyntax::StripOuterBraces(Text));
}

// Without any "{" the result is (Text.size(), Text.size()): an empty range behind the text.
TGroupRange THlds::FindGroup(const std::string& Text) {
  const std::size_t Start = Text.find('{');
  if (Start == std::string::npos) return {Text.size(), Text.size()};
  return {Start, hlsyntax::MatchingBrace(Text, Start)};
}

std::string THlds::CopyRange(const std::string& Text, std::size_t From, std::size_t To) {
  return std::string(hlsyntax::Range(Text, From, To));
}

void THlds::ListGroups(const std::string& Text, std::vector<std::string>& List) {
  hlsyntax::ForEachGroup(Text, [&List](std::string_view Content) { List.emplace_back(Content); });
}

void THlds::SplitItems(const std::string& Text, const std::string& Separator, bool Braces,
                       std::vector<std::string>& List) {
  hlsyntax::ForEachItem(Text, Separator, Braces,
                        [&List](std::string_view Item) { List.emplace_back(Item); });
}

std::int32_t THlds::StrToInt(const std::string& Text) { return hlsyntax::ToInt(Text); }
