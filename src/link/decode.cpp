// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of daemon lines into the server record and the daemon client's events: the line
// handler, the header fields, the player table (UPDATE) and the text kinds (TEXT, SB,
// MAPLIST).
#include <algorithm>
#include <array>

#include "core/app_error.h"
#include "link/hlds.h"
#include "link/message_syntax.h"

using hlsyntax::SameText;
using hlsyntax::ToInt;
using hlsyntax::Unbrace;

namespace {

struct TKindWord {
  std::string_view Word;
  TMsgType Kind;
};
constexpr std::array<TKindWord, 6> kKindWords{{{"INIT", mtInit},
                                               {"UPDATE", mtUpdate},
                                               {"STATUS", mtStatus},
                                               {"SB", mtSb},
                                               {"MAPLIST", mtMapList},
                                               {"TEXT", mtText}}};

TMsgType KindOf(std::string_view word) {
  for (const TKindWord& entry : kKindWords)
    if (SameText(word, entry.Word)) return entry.Kind;
  return mtNone;
}

// The kind word of a line: six characters (the "{" and the five after it) are taken out at
// the first "{", then everything from the first "}" of what is left is cut off.
TMsgType KindOfLine(std::string_view line) {
  const std::size_t brace = line.find('{');
  std::string_view head = line.substr(0, brace);
  std::string_view tail;
  if (const std::size_t close = head.find('}'); close != hlsyntax::npos) {
    head = head.substr(0, close);
  } else if (brace != hlsyntax::npos) {
    tail = line.substr(std::min(line.size(), brace + 6));
    tail = tail.substr(0, tail.find('}'));
  }
  // Kind words are short; a longer text cannot match and need not be put together.
  if (head.size() + tail.size() > 16) return mtNone;
  std::string word(head);
  word.append(tail);
  return KindOf(word);
}

// The columns of the player table, in the field order of TUserInfo.
constexpr std::array<std::string_view, 7> kColumnKeys{"users", "pings",  "frags", "times",
                                                      "ips",   "userid", "wonid"};
constexpr std::array<std::string TUserInfo::*, 7> kColumnFields{
    &TUserInfo::UserName, &TUserInfo::Ping,   &TUserInfo::Frags, &TUserInfo::UserTime,
    &TUserInfo::UserIp,   &TUserInfo::UserId, &TUserInfo::WonId};

// A cell of a reused row: most cells hold the same text as before and are left alone.
inline void SetField(std::string& field, std::string_view item) {
  if (std::string_view(field) != item) hlsyntax::AssignView(field, item);
}

}  // namespace

TMsgType THlds::ClassifyKind(const std::string& Word) { return KindOf(Word); }

void THlds::ReceivedLine(const std::string& Msg) {
  if (Msg.empty() || SameText(Msg, LastLine)) return;
  LastLine = Msg;
  // Msg is the transport's own copy of the line, which stays put while handlers run.
  DecodeLineView(Msg);
}

// Only the data group of a TEXT or SB line is decoded, into ClosedTextReceived: the record stays
// as the connection left it, and no other event is raised.
void THlds::ClosedLine(const std::string& Msg) {
  if (Msg.empty() || SameText(Msg, LastLine)) return;
  LastLine = Msg;
  const TMsgType kind = KindOfLine(Msg);
  if (kind != mtText && kind != mtSb) return;
  FClosedLine = true;
  try {
    hlsyntax::ForEachGroup(Msg, [this, kind](std::string_view content) {
      const auto [key, value] = hlsyntax::SplitField(content);
      if (!SameText(key, "data")) return;
      if (kind == mtText)
        DecodeText(value);
      else
        DecodeSb(value);
    });
  } catch (...) {
    // Its connection has ended: the line is skipped, with nobody to tell.
  }
  FClosedLine = false;
}

void THlds::DecodeLine(const std::string& Line) {
  // A copy: a handler's nested loop may change the text the caller passed (LastLine).
  const std::string own(Line);  // NOLINT(performance-unnecessary-copy-initialization)
  DecodeLineView(own);
}

void THlds::DecodeStatus(const std::string& Data) { DecodeStatusView(Data); }

void THlds::RaiseParseMsg(TMsgType kind) {
  // The listeners share one copy of the record (its table is shared, not copied).
  const TServer server = Server;
  emit MessageParsed(kind, server);
}

void THlds::RaiseText(const std::string& Msg, bool Log, bool Sb) {
  if (FClosedLine)
    emit ClosedTextReceived(Msg, Log, Sb);
  else
    emit TextReceived(Msg, Log, Sb);
}

void THlds::DecodeLineView(std::string_view Line) {
  const TMsgType kind = KindOfLine(Line);
  if (kind == mtNone) return;
  // An event handler may run a modal loop in which this line's connection ends; what is left
  // of the line then belongs to a connection whose end has been told, and is not handled.
  const std::uint64_t connection = ConnectionSerial();
  const auto ended = [this, connection] { return ConnectionSerial() != connection; };
  hlsyntax::ForEachGroup(Line, [this, kind, &ended](std::string_view content) {
    if (ended()) return;
    const auto [key, value] = hlsyntax::SplitField(content);
    if (SameText(key, "up")) {
      Server.Up = ToInt(value) == 1;
    } else if (SameText(key, "auth")) {
      const std::int32_t level = ToInt(value);
      if (level >= alDenied && level <= alAdmin) Server.AuthLevel = static_cast<TAuthLevel>(level);
    } else if (SameText(key, "ip")) {
      Server.ServerIp.assign(value);
    } else if (SameText(key, "max")) {
      Server.MaxUsers = ToInt(value);
    } else if (SameText(key, "port")) {
      Server.ServerPort = ToInt(value);
    } else if (SameText(key, "name")) {
      Server.ServerName.assign(Unbrace(value));
    } else if (SameText(key, "time")) {
      Server.ServerTime = (!value.empty() && value.front() == '+') ? 0 : ToInt(value);
    } else if (SameText(key, "data")) {
      switch (kind) {
        case mtUpdate:
          DecodeStatusView(Unbrace(value));
          break;
        case mtSb:
          DecodeSb(value);
          break;
        case mtText:
          DecodeText(value);
          break;
        case mtMapList:
          DecodeMapList(value);
          break;
        default:
          break;
      }
    }
  });
  if (!ended()) RaiseParseMsg(kind);
}

void THlds::DecodeStatusView(std::string_view Data) {
  std::array<std::string_view, 7> columns{};
  hlsyntax::ForEachGroup(Data, [this, &columns](std::string_view content) {
    const auto [key, value] = hlsyntax::SplitField(content);
    if (SameText(key, "vote")) {
      const std::int32_t vote = ToInt(value);
      if (vote >= vsDisabled && vote <= vsRunning) Server.Vote = static_cast<TVoteState>(vote);
      VoteState = Server.Vote;
      return;
    }
    if (SameText(key, "map")) {
      Server.MapName.assign(value);
      return;
    }
    for (std::size_t c = 0; c < kColumnKeys.size(); ++c) {
      if (SameText(key, kColumnKeys[c])) {
        columns[c] = Unbrace(value);
        return;
      }
    }
    if (SameText(key, "cnt") && ToInt(Unbrace(value)) == 0) Server.UserCount = 0;
  });

  // The same column texts as those of the table decoded last give the same table again; it
  // stays as it is, unless something else has put another table in its place.
  if (FDecodedUsers && Server.Users.FRows == FDecodedUsers &&
      std::equal(columns.begin(), columns.end(), FDecodedColumns.begin())) {
    if (!columns[0].empty()) Server.UserCount = static_cast<std::int32_t>(FDecodedUsers->size());
    RaiseParseMsg(mtUsers);
    return;
  }

  // The table is rebuilt from nothing, into rows that no record holds: the table of the
  // previous change when nobody kept it, else new ones. The current table is never written,
  // since records handed out share it.
  std::shared_ptr<std::vector<TUserInfo>> table = std::move(FSpareUsers);
  if (!table || table.use_count() > 1) table = std::make_shared<std::vector<TUserInfo>>();
  std::vector<TUserInfo>& users = *table;
  std::size_t rows = 0;
  if (!columns[0].empty()) {
    hlsyntax::ForEachItem(columns[0], " ", true, [&users, &rows](std::string_view name) {
      if (rows == users.size()) users.emplace_back();
      SetField(users[rows++].UserName, Unbrace(name));
    });
    Server.UserCount = static_cast<std::int32_t>(rows);
  }
  users.resize(rows);
  TUserInfo* const end = users.data() + rows;
  for (std::size_t c = 1; c < columns.size(); ++c) {
    const auto field = kColumnFields[c];
    TUserInfo* row = users.data();
    if (!columns[c].empty()) {
      hlsyntax::ForEachItem(columns[c], " ", true, [&row, end, field](std::string_view item) {
        if (row < end) SetField((row++)->*field, item);
      });
    }
    for (; row < end; ++row) (row->*field).clear();
  }
  // A table equal to the current one leaves the current one in place: records that share
  // it stay equal to the daemon client's, and their readers can tell nothing changed.
  if (users == Server.Users.Rows()) {
    FSpareUsers = std::move(table);
  } else {
    FSpareUsers = std::move(Server.Users.FRows);
    Server.Users.FRows = std::move(table);
  }
  FDecodedUsers = Server.Users.FRows;
  for (std::size_t c = 0; c < columns.size(); ++c)
    hlsyntax::AssignView(FDecodedColumns[c], columns[c]);
  RaiseParseMsg(mtUsers);
}

void THlds::DecodeText(std::string_view Value) {
  std::string v(Unbrace(Value));
  const std::size_t sys = v.find('\x02');
  if (sys != std::string::npos) {
    v.erase(sys, 1);
    v.insert(0, "Sys: ");
  }
  if (v.find("L ") != std::string::npos) LogPrefix = v.substr(0, 25);
  if (v.find("Terrorist wins =") != std::string::npos) v.insert(0, LogPrefix);
  RaiseText(v, true, false);
}

// The flag digit of an SB line says whether the text also belongs on the status bar. Only 0
// and 1 are sent; any other digit counts as set, like a boolean flag.
void THlds::DecodeSb(std::string_view Value) {
  // Only the first two groups are looked at; the others are counted past.
  std::array<std::string_view, 2> groups;
  std::size_t count = 0;
  hlsyntax::ForEachGroup(Unbrace(Value), [&groups, &count](std::string_view content) {
    if (count < groups.size()) groups[count] = content;
    ++count;
  });
  if (count < groups.size())
    throw EListError("List index out of bounds (" + std::to_string(count) + ")");
  const std::string_view flag = groups[0].size() >= 4 ? groups[0].substr(3, 1) : "";
  std::string_view t = groups[1];
  const std::size_t blank = t.find(' ');
  if (blank != hlsyntax::npos) t.remove_prefix(blank + 1);
  const std::string text(hlsyntax::StripOuterBraces(t));
  const bool logLine = text.starts_with("L ");
  const bool sb = !logLine && ToInt(flag) != 0;
  RaiseText(text, true, sb);
}

void THlds::DecodeMapList(std::string_view Value) {
  std::vector<std::string> names;
  hlsyntax::ForEachItem(hlsyntax::StripOuterBraces(Value), " ", false,
                        [&names](std::string_view name) { names.emplace_back(name); });
  emit MapListReceived(names);
}
