// THlds: the daemon client. It keeps the decoded state of the administered game server in a
// TServer record, turns every received line into updates of it and events, and offers the
// command set that the console sends to the quorrad daemon.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/hlsock.h"

enum TMsgType : std::uint8_t {
  mtNone = 0,
  mtInit = 1,
  mtUpdate = 2,
  mtStatus = 3,
  mtSb = 4,
  mtMapList = 5,
  mtText = 6,
  mtUsers = 7,
};

enum TVoteState : std::uint8_t { vsDisabled = 0, vsEnabled = 1, vsRunning = 2 };
enum TAuthLevel : std::uint8_t { alDenied = 0, alUser = 1, alAdmin = 2 };
enum TTextMode : std::uint8_t { tmNoText = 0, tmText = 1, tmChat = 2 };

// One player row: the seven texts as the daemon sends them.
struct TUserInfo {
  std::string UserName;
  std::string Ping;
  std::string Frags;
  std::string UserTime;
  std::string UserIp;
  std::string UserId;
  std::string WonId;
  bool operator==(const TUserInfo&) const = default;
};
using TUserInfos = std::vector<TUserInfo>;

// The server record; every field keeps its last received value, also across connections.
struct TServer {
  std::string ServerName;
  std::string ServerIp;
  std::int32_t ServerPort = 0;
  bool Up = false;
  TVoteState Vote = vsDisabled;
  TAuthLevel AuthLevel = alDenied;
  std::string MapName;
  std::int32_t MaxUsers = 0;
  std::int32_t UserCount = 0;
  std::int32_t ServerTime = 0;
  TTextMode TextMode = tmNoText;
  TUserInfos Users;
};

// Start and Finish of a brace group: 0-based positions of its "{" and its matching "}"
// (see THlds::FindGroup for a group that is never closed).
struct TGroupRange {
  std::size_t Start = 0;
  std::size_t Finish = 0;
};

class THlds : public THLSock {
  Q_OBJECT
 public:
  using TNotifyMsgEvent = std::function<void(THlds* Sender, TMsgType MsgType, TServer Server)>;
  using TNotifyTextEvent =
      std::function<void(THlds* Sender, const std::string& Msg, bool Log, bool Sb)>;
  using TNotifyMapEvent =
      std::function<void(THlds* Sender, const std::vector<std::string>& MapList)>;

  explicit THlds(QObject* owner = nullptr);

  // Daemon address and access string.
  const std::string& HLServer() const { return FHLServer; }
  void SetHLServer(const std::string& host);
  int HLport() const { return FHLport; }
  void SetHLport(int port);
  std::string HLAuth;

  TNotifyMsgEvent OnParseMsg;
  TNotifyTextEvent OnText;
  TNotifyMapEvent OnMapList;

  TServer Server;
  TVoteState VoteState = vsDisabled;
  std::string LastLine;
  std::string LogPrefix;

  // Line handling.
  void ReceivedLine(const std::string& Msg);
  void DecodeLine(const std::string& Line);
  void DecodeStatus(const std::string& Data);
  static TMsgType ClassifyKind(const std::string& Word);

  // Brace-group text operations; they keep no state.
  static bool HasGroup(const std::string& Text);
  static std::string StripOuterBraces(const std::string& Text);
  // Text should contain "{"; a group never closed runs to the end of Text (Finish is then
  // Text.size(), one behind the last character), so that its content is the rest of Text.
  // Without any "{" both positions are Text.size().
  static TGroupRange FindGroup(const std::string& Text);
  // Characters From..To (0-based, both included); empty when To < From; cut at the end.
  static std::string CopyRange(const std::string& Text, std::size_t From, std::size_t To);
  static void ListGroups(const std::string& Text, std::vector<std::string>& List);
  static void SplitItems(const std::string& Text, const std::string& Separator, bool Braces,
                         std::vector<std::string>& List);

  // The one integer conversion of daemon numbers and profile ports: leading blanks, an
  // optional sign, decimal digits or hexadecimal after "$" or "0x". Anything else, the empty
  // text and an overflow raise EConvertError "'%s' is not a valid integer value".
  static std::int32_t StrToInt(const std::string& Text);

  // Frames and sends one line: line breaks removed, LF CR appended.
  int SendLine(const std::string& Text);

  // The command set.
  void SendAuth();
  void Exec(const std::string& Text);
  void Say(const std::string& Text);
  void Kick(const std::string& UserId);
  void Ban(const std::string& Id, int Minutes);
  void ChangeLevel(const std::string& Map);
  void RequestMapList();
  void Refresh();
  void SetTextMode(int Mode);
  void StartServer();
  void StopServer();
  void StopAll();
  void StartVote();
  void StopVote();
  void EnableVote(bool On);

 private:
  // The decoder works on views of a line that stays alive and unchanged for the whole call,
  // also while an event handler runs a nested loop that decodes further lines.
  void DecodeLineView(std::string_view Line);
  void DecodeStatusView(std::string_view Data);
  void DecodeText(std::string_view Value);
  void DecodeSb(std::string_view Value);
  void DecodeMapList(std::string_view Value);
  void RaiseParseMsg(TMsgType Kind);

  std::string FHLServer;
  int FHLport = 0;
};
