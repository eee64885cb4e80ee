// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_rule.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

constexpr const char* kHidden = "(hidden)";

// Where the first word of the line begins and ends (blanks before it skipped).
std::pair<std::size_t, std::size_t> FirstWord(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  // An empty or all-blank line gives both positions at its end, so the callers' substr yields an
  // empty word instead of throwing.
  if (start == std::string::npos) return {line.size(), line.size()};
  // Without a blank after the word, find gives npos and min cuts it to the length: "status" gives
  // 0 and 6.
  return {start, std::min(line.find(' ', start), line.size())};
}

}  // namespace

void THistoryRule::SetAccess(const std::string& current, const std::string& stored) {
  FAccess.clear();
  // An empty one would be found in every line.
  for (const std::string* s : {&current, &stored})
    if (!s->empty()) FAccess.push_back(*s);
}

bool THistoryRule::HoldsAccess(const std::string& line) const {
  for (const std::string& access : FAccess)
    if (line.find(access) != std::string::npos) return true;
  return false;
}

bool THistoryRule::MayKeep(const std::string& line) const {
  return !HoldsAccess(line) && !PasswordLine(line);
}

std::string THistoryRule::Audited(const std::string& line) const {
  // Asked first, since HidePassword would keep a first word even where it holds an access string.
  if (!HoldsAccess(line)) return HidePassword(line);
  const auto [start, end] = FirstWord(line);
  const std::string first = line.substr(start, end - start);
  if (first.empty() || HoldsAccess(first)) return kHidden;
  return first + " " + kHidden;
}

bool THistoryRule::PasswordLine(const std::string& line) {
  const auto [start, end] = FirstWord(line);
  std::string first = line.substr(start, end - start);
  // Through unsigned char, as tolower is undefined for the negative values a Latin-1 byte can have
  // in a char.
  std::transform(first.begin(), first.end(), first.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return first.find("password") != std::string::npos;
}

std::string THistoryRule::HidePassword(const std::string& line) {
  if (!PasswordLine(line)) return line;
  const std::size_t end = FirstWord(line).second;
  // The word stands alone, so no value follows that would need hiding.
  if (end >= line.size()) return line;
  // Cut from 0, not from the word's start: "  sv_password x" becomes "  sv_password (hidden)".
  return line.substr(0, end) + " " + kHidden;
}
