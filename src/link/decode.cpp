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
constexpr std::array<TKindWord, 6> KindWords{{{"INIT", mtInit},
                                              {"UPDATE", mtUpdate},
                                              {"STATUS", mtStatus},
                                              {"SB", mtSb},
                                              {"MAPLIST", mtMapList},
                                              {"TEXT", mtText}}};

TMsgType KindOf(std::string_view Word) {
  for (const TKindWord& K : KindWords)
    if (SameText(Word, K.Word)) return K.Kind;
  return mtNone;
}

// The kind word of a line: six characters (the "{" and the five after it) are taken out at
// the first "{", then everything from the first "}" of what is left is cut off.
TMsgType KindOfLine(std::string_view Line) {
  const std::size_t Brace = Line.find('{');
  std::string_view Head = Line.substr(0, Brace);
  std::string_view Tail;
  if (const std::size_t Close = Head.find('}'); Close != hlsyntax::npos) {
    Head = Head.substr(0, Close);
  } else if (Brace != hlsyntax::npos) {
    Tail = Line.substr(std::min(Line.size(), Brace + 6));
    Tail = Tail.substr(0, Tail.find('}'));
  }
  // Kind words are short; a longer text cannot match and need not be put together.
  if (Head.size() + Tail.size() > 16) return mtNone;
  std::string Word(Head);
  Word.append(Tail);
  return KindOf(Word);
}

// The columns of the player table, in the field order of TUserInfo.
constexpr std::array<std::string_view, 7> ColumnKeys{"users", "pings",  "frags", "times",
                                                     "ips",   "userid", "wonid"};
constexpr std::array<std::string TUserInfo::*, 7> ColumnFields{
    &TUserInfo::UserName, &TUserInfo::Ping,   &TUserInfo::Frags, &TUserInfo::UserTime,
    &TUserInfo::UserIp,   &TUserInfo::UserId, &TUserInfo::WonId};

// A cell of a reused row: most cells hold the same text as before and are left alone.
inline void SetField(std::string& Field, std::string_view Item) {
  if (std::string_view(Field) != Item) hlsyntax::AssignView(Field, Item);
}

}  // namespace

TMsgType THlds::ClassifyKind(const std::string& Word) { return KindOf(Word); }

void THlds::ReceivedLine(const std::string& Msg) {
  if (Msg.empty() || SameText(Msg, LastLine)) return;
  LastLine = Msg;
  // Msg is the transport's own copy of the line, which stays put while handlers run.
  DecodeLineView(Msg);
}

void THlds::DecodeLine(const std::string& Line) {
  // A copy: a handler's nested loop may change the text the caller passed (LastLine).
  const std::string Own(Line);
  DecodeLineView(Own);
}

void THlds::DecodeStatus(const std::string& Data) { DecodeStatusView(Data); }

void THlds::RaiseParseMsg(TMsgType Kind) {
  if (const TNotifyMsgEvent Handler = OnParseMsg) Handler(this, Kind, Server);
}

void THlds::DecodeLineView(std::string_view Line) {
  const TMsgType Kind = KindOfLine(Line);
  if (Kind == mtNone) return;
  // An event handler may run a modal loop in which this line's connection ends; what is left
  // of the line then belongs to a connection whose end has been told, and is not handled.
  const std::uint64_t Connection = ConnectionSerial();
  const auto Ended = [this, Connection] { return ConnectionSerial() != Connection; };
  hlsyntax::ForEachGroup(Line, [this, Kind, &Ended](std::string_view Content) {
    if (Ended()) return;
    const auto [Key, Value] = hlsyntax::SplitField(Content);
    if (SameText(Key, "up")) {
      Server.Up = ToInt(Value) == 1;
    } else if (SameText(Key, "auth")) {
      const std::int32_t Level = ToInt(Value);
      if (Level >= alDenied && Level <= alAdmin) Server.AuthLevel = static_cast<TAuthLevel>(Level);
    } else if (SameText(Key, "ip")) {
      Server.ServerIp.assign(Value);
    } else if (SameText(Key, "max")) {
      Server.MaxUsers = ToInt(Value);
    } else if (SameText(Key, "port")) {
      Server.ServerPort = ToInt(Value);
    } else if (SameText(Key, "name")) {
      Server.ServerName.assign(Unbrace(Value));
    } else if (SameText(Key, "time")) {
      Server.ServerTime = (!Value.empty() && Value.front() == '+') ? 0 : ToInt(Value);
    } else if (SameText(Key, "data")) {
      switch (Kind) {
        case mtUpdate:
          DecodeStatusView(Unbrace(Value));
          break;
        case mtSb:
          DecodeSb(Value);
          break;
        case mtText:
          DecodeText(Value);
          break;
        case mtMapList:
          DecodeMapList(Value);
          break;
        default:
          break;
      }
    }
  });
  if (!Ended()) RaiseParseMsg(Kind);
}

void THlds::DecodeStatusView(std::string_view Data) {
  std::array<std::string_view, 7> Columns{};
  hlsyntax::ForEachGroup(Data, [this, &Columns](std::string_view Content) {
    const auto [Key, Value] = hlsyntax::SplitField(Content);
    if (SameText(Key, "vote")) {
      const std::int32_t Vote = ToInt(Value);
      if (Vote >= vsDisabled && Vote <= vsRunning) Server.Vote = static_cast<TVoteState>(Vote);
      VoteState = Server.Vote;
      return;
    }
    if (SameText(Key, "map")) {
      Server.MapName.assign(Value);
      return;
    }
    for (std::size_t C = 0; C < ColumnKeys.size(); ++C) {
      if (SameText(Key, ColumnKeys[C])) {
        Columns[C] = Unbrace(Value);
        return;
      }
    }
    if (SameText(Key, "cnt") && ToInt(Unbrace(Value)) == 0) Server.UserCount = 0;
  });

  // The same column texts as those of the table decoded last give the same table again; it
  // stays as it is, unless something else has put another table in its place.
  if (FDecodedUsers && Server.Users.FRows == FDecodedUsers &&
      std::equal(Columns.begin(), Columns.end(), FDecodedColumns.begin())) {
    if (!Columns[0].empty()) Server.UserCount = static_cast<std::int32_t>(FDecodedUsers->size());
    RaiseParseMsg(mtUsers);
    return;
  }

  // The table is rebuilt from nothing, into rows that no record holds: the table of the
  // previous change when nobody kept it, else new ones. The current table is never written,
  // since records handed out share it.
  std::shared_ptr<std::vector<TUserInfo>> Table = std::move(FSpareUsers);
  if (!Table || Table.use_count() > 1) Table = std::make_shared<std::vector<TUserInfo>>();
  std::vector<TUserInfo>& Users = *Table;
  std::size_t Rows = 0;
  if (!Columns[0].empty()) {
    hlsyntax::ForEachItem(Columns[0], " ", true, [&Users, &Rows](std::string_view Name) {
      if (Rows == Users.size()) Users.emplace_back();
      SetField(Users[Rows++].UserName, Unbrace(Name));
    });
    Server.UserCount = static_cast<std::int32_t>(Rows);
  }
  Users.resize(Rows);
  TUserInfo* const End = Users.data() + Rows;
  for (std::size_t C = 1; C < Columns.size(); ++C) {
    const auto Field = ColumnFields[C];
    TUserInfo* Row = Users.data();
    if (!Columns[C].empty()) {
      hlsyntax::ForEachItem(Columns[C], " ", true, [&Row, End, Field](std::string_view Item) {
        if (Row < End) SetField((Row++)->*Field, Item);
      });
    }
    for (; Row < End; ++Row) (Row->*Field).clear();
  }
  // A table equal to the current one leaves the current one in place: records that share
  // it stay equal to the daemon client's, and their readers can tell nothing changed.
  if (Users == Server.Users.Rows()) {
    FSpareUsers = std::move(Table);
  } else {
    FSpareUsers = std::move(Server.Users.FRows);
    Server.Users.FRows = std::move(Table);
  }
  FDecodedUsers = Server.Users.FRows;
  for (std::size_t C = 0; C < Columns.size(); ++C)
    hlsyntax::AssignView(FDecodedColumns[C], Columns[C]);
  RaiseParseMsg(mtUsers);
}

void THlds::DecodeText(std::string_view Value) {
  std::string V(Unbrace(Value));
  const std::size_t Sys = V.find('\x02');
  if (Sys != std::string::npos) {
    V.erase(Sys, 1);
    V.insert(0, "Sys: ");
  }
  if (V.find("L ") != std::string::npos) LogPrefix = V.substr(0, 25);
  if (V.find("Terrorist wins =") != std::string::npos) V.insert(0, LogPrefix);
  if (const TNotifyTextEvent Handler = OnText) Handler(this, V, true, false);
}

// The flag digit of an SB line says whether the text also belongs on the status bar. Only 0
// and 1 are sent; any other digit counts as set, like a boolean flag.
void THlds::DecodeSb(std::string_view Value) {
  // Only the first two groups are looked at; the others are counted past.
  std::array<std::string_view, 2> Groups;
  std::size_t Count = 0;
  hlsyntax::ForEachGroup(Unbrace(Value), [&Groups, &Count](std::string_view Content) {
    if (Count < Groups.size()) Groups[Count] = Content;
    ++Count;
  });
  if (Count < Groups.size())
    throw EListError("List index out of bounds (" + std::to_string(Count) + ")");
  const std::string_view Flag = Groups[0].size() >= 4 ? Groups[0].substr(3, 1) : "";
  std::string_view T = Groups[1];
  const std::size_t Blank = T.find(' ');
  if (Blank != hlsyntax::npos) T.remove_prefix(Blank + 1);
  const std::string Text(hlsyntax::StripOuterBraces(T));
  const bool LogLine = Text.starts_with("L ");
  const bool Sb = !LogLine && ToInt(Flag) != 0;
  if (const TNotifyTextEvent Handler = OnText) Handler(this, Text, true, Sb);
}

void THlds::DecodeMapList(std::string_view Value) {
  std::vector<std::string> Names;
  hlsyntax::ForEachItem(hlsyntax::StripOuterBraces(Value), " ", false,
                        [&Names](std::string_view Name) { Names.emplace_back(Name); });
  if (const TNotifyMapEvent Handler = OnMapList) Handler(this, Names);
}
