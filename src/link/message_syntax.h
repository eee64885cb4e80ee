// SPDX-License-Identifier: GPL-3.0-or-later
// Brace-group scanning on views of a daemon line, shared by the static text operations of
// THlds and by the decoder, so that decoding a line copies only the texts it keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hlsyntax {

inline constexpr std::size_t npos = std::string_view::npos;

// Position of the "}" that closes the group opened at Start (Text[Start] is "{"), or
// Text.size() when the group is never closed: an open group runs to the end of the text.
std::size_t MatchingBrace(std::string_view Text, std::size_t Start);

// Characters From..To, both included; empty when To < From; cut at the end of Text.
inline std::string_view Range(std::string_view Text, std::size_t From, std::size_t To) {
  if (To < From || From >= Text.size()) return {};
  // Counted from To rather than as To - From + 1, which would wrap for a To of npos.
  return Text.substr(From, std::min(To, Text.size() - 1) - From + 1);
}

// The content of the group opened at Start, without its braces.
inline std::string_view GroupContent(std::string_view Text, std::size_t Start, std::size_t Finish) {
  return Range(Text, Start + 1, Finish - 1);
}

// Most texts looked at are short items of a list, for which a plain loop beats a library
// search.
inline bool HasGroup(std::string_view Text) {
  if (Text.size() > 64) return Text.find('{') != npos;
  for (const char C : Text)
    if (C == '{') return true;
  return false;
}

// Text := View, using the storage Text already has (append is the lightest way there).
inline void AssignView(std::string& Text, std::string_view View) {
  Text.clear();
  Text.append(View.data(), View.size());
}

inline std::string_view StripOuterBraces(std::string_view Text) {
  if (Text.size() < 3) return {};
  return Text.substr(1, Text.size() - 2);
}

// A value that may be written as a brace group: without its braces when it holds a "{".
inline std::string_view Unbrace(std::string_view Text) {
  return HasGroup(Text) ? StripOuterBraces(Text) : Text;
}

// Calls Fn with the content of every top-level group of Text, in order. Deleting each group
// from a working copy, as the message grammar describes it, finds the same groups: the text
// in front of the first "{" never holds another "{", so the next group starts behind the
// previous one.
template <class F>
void ForEachGroup(std::string_view Text, F&& Fn) {
  std::size_t Start = Text.find('{');
  while (Start != npos) {
    const std::size_t Finish = MatchingBrace(Text, Start);
    Fn(GroupContent(Text, Start, Finish));
    if (Finish >= Text.size()) return;
    Start = Text.find('{', Finish + 1);
  }
}

// Position of Separator in Text from Pos on. Items are short, so a one-character separator
// is looked for by a plain loop rather than a library search per item.
inline std::size_t FindSeparator(std::string_view Text, std::string_view Separator,
                                 std::size_t Pos) {
  if (Separator.size() != 1) return Text.find(Separator, Pos);
  const char Sep = Separator.front();
#if defined(__SSE2__)
  const __m128i Wanted = _mm_set1_epi8(Sep);
  for (; Pos + 16 <= Text.size(); Pos += 16) {
    const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + Pos));
    const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi8(Chunk, Wanted));
    if (Mask != 0) return Pos + static_cast<std::size_t>(__builtin_ctz(Mask));
  }
#endif
  for (; Pos < Text.size(); ++Pos)
    if (Text[Pos] == Sep) return Pos;
  return npos;
}

// Calls Fn with every item of Text in the way of THlds::SplitItems.
template <class F>
void ForEachItem(std::string_view Text, std::string_view Separator, bool Braces, F&& Fn) {
  if (Separator.empty() || Text.find(Separator) == npos) {
    Fn(Text);
    return;
  }
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    if (Braces && Text[Pos] == '{') {
      const std::size_t Finish = MatchingBrace(Text, Pos);
      Fn(GroupContent(Text, Pos, Finish));
      Pos = Finish + 1;
      if (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
      continue;
    }
    const std::size_t Sep = FindSeparator(Text, Separator, Pos);
    if (Sep == npos) {
      Fn(Text.substr(Pos));
      return;
    }
    if (Sep > Pos) Fn(Text.substr(Pos, Sep - Pos));
    Pos = Sep + Separator.size();
  }
}

// Key and value of a field group's content: split at the first blank; without a blank both
// are the whole content.
struct TField {
  std::string_view Key;
  std::string_view Value;
};
inline TField SplitField(std::string_view Content) {
  const std::size_t Blank = Content.find(' ');
  if (Blank == npos) return {Content, Content};
  return {Content.substr(0, Blank), Content.substr(Blank + 1)};
}

using core::SameText;

// The integer conversion of THlds::StrToInt on a view.
std::int32_t ToInt(std::string_view Text);

}  // namespace hlsyntax
