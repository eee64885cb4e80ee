// SPDX-License-Identifier: GPL-3.0-or-later
#include "macros/macro_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {
// Every occurrence of what in text by with; the inserted text is not searched again.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    // Continuing after the inserted value also makes the loop end: a player named "%u%" would
    // otherwise be found and replaced by itself forever.
    at += with.size();
  }
  return text;
}
}  // namespace

std::string PlaceholderValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != ';' && c != '"' && c != '\r' && c != '\n') out += c;
  return out;
}

std::string ExpandMacro(const std::string& text, const std::optional<TUserInfo>& row) {
  if (!row) return text;
  // The order shows in the result, because a value may itself contain a later placeholder. With
  // UserName "%p%" and Ping "50", "say %u%" becomes "say %p%" in the first step and "say 50" in
  // the second.
  const std::pair<const char*, const std::string*> steps[] = {
      {"%u%", &row->UserName}, {"%p%", &row->Ping},   {"%f%", &row->Frags}, {"%t%", &row->UserTime},
      {"%a%", &row->UserIp},   {"%i%", &row->UserId}, {"%w%", &row->WonId},
  };
  std::string out = text;
  for (const auto& [placeholder, value] : steps)
    out = ReplaceAll(std::move(out), placeholder, PlaceholderValue(*value));
  return out;
}

std::vector<std::string> ScriptLines(const std::string& bytes) {
  // Without a Ctrl+Z find gives npos, the largest size_t, so min falls back to the full size.
  const std::string_view text(bytes.data(), std::min(bytes.find('\x1a'), bytes.size()));
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    // An empty line gives an empty string: "a", CR LF, LF, "b" yields "a", "" and "b".
    lines.emplace_back(text.substr(start, i - start));
    // CR LF is one line end; LF CR is two.
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  // Only a last line without a line end is still open here; after "a" and LF, start equals the
  // size.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string StripAmpersands(const std::string& caption) {
  std::string out = caption;
  std::erase(out, '&');
  return out;
}
