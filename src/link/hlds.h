// SPDX-License-Identifier: GPL-3.0-or-later
// THlds: the daemon client. It owns its line transport (a THLSock), keeps the decoded state of
// the administered game server in a TServer record, turns every received line into updates of
// it and signals, and offers the command set that the console sends to the quorrad daemon.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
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

// The player table: rows that every copy of a server record shares and none changes. A copy
// costs a reference, not the rows; changing a table that others share gives this copy its
// own rows first (copy on write), so a record handed to a handler never changes under it,
// whatever the daemon client decodes meanwhile.
class TUserInfos {
 public:
  using value_type = TUserInfo;
  using size_type = std::size_t;
  using const_iterator = std::vector<TUserInfo>::const_iterator;
  using iterator = const_iterator;

  TUserInfos() = default;
  TUserInfos(std::initializer_list<TUserInfo> rows);
  TUserInfos(std::vector<TUserInfo> rows);

  const std::vector<TUserInfo>& Rows() const { return FRows ? *FRows : Empty(); }
  size_type size() const { return Rows().size(); }
  bool empty() const { return Rows().empty(); }
  const TUserInfo& operator[](size_type i) const { return Rows()[i]; }
  const TUserInfo& at(size_type i) const { return Rows().at(i); }
  const_iterator begin() const { return Rows().begin(); }
  const_iterator end() const { return Rows().end(); }

  // True when both hold the very same rows, so that nothing in them can differ.
  bool SameTable(const TUserInfos& other) const { return FRows == other.FRows; }
  bool operator==(const TUserInfos& other) const {
    return SameTable(other) || Rows() == other.Rows();
  }

  // The rows to change, this copy's own from here on.
  std::vector<TUserInfo>& Edit();
  void push_back(TUserInfo row) { Edit().push_back(std::move(row)); }
  void clear() { FRows.reset(); }

 private:
  friend class THlds;
  static const std::vector<TUserInfo>& Empty();
  // Shared with other copies whenever use_count() > 1; never changed then.
  std::shared_ptr<std::vector<TUserInfo>> FRows;
};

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

class THlds : public QObject {
  Q_OBJECT
 public:
  explicit THlds(QObject* owner = nullptr);
  // Detaches from its transport first: a destroyed client raises no signal.
  ~THlds() override;

  // Daemon address and access string.
  const std::string& HLServer() const { return FHLServer; }
  void SetHLServer(const std::string& host);
  int HLport() const { return FHLport; }
  void SetHLport(int port);
  std::string HLAuth;

  // The connection, as its transport holds it (see THLSock).
  void Open() { FSock->Open(); }
  void Close() { FSock->Close(); }
  bool Connected() const { return FSock->Connected(); }
  bool Active() const { return FSock->Active(); }
  const std::string& Host() const { return FSock->Host(); }
  int Port() const { return FSock->Port(); }
  // Off: a failed attempt reports no error box (THLSock::ReportErrors).
  void SetReportErrors(bool on) { FSock->ReportErrors = on; }
  bool ReportErrors() const { return FSock->ReportErrors; }
  const std::string& LastFailure() const { return FSock->LastFailure(); }
  std::uint64_t ConnectionSerial() const { return FSock->ConnectionSerial(); }
  qint64 PendingOutput() const { return FSock->PendingOutput(); }
  bool WaitForOutput(int msecs) { return FSock->WaitForOutput(msecs); }
  // The transport itself, to look at (its buffers and bounds).
  const THLSock& Transport() const { return *FSock; }
  // Off: a received line that fails to decode is not reported through the application's
  // error handler; LineFailed is raised for it either way. On by default.
  bool ReportLineErrors = true;

 signals:
  // Every signal is raised synchronously, from inside the call that decoded or sent; a
  // listener is called directly, in the order the listeners connected.
  // A decoded message and a copy of the record after it, which never changes under the
  // listener, whatever is decoded meanwhile.
  void MessageParsed(TMsgType kind, const TServer& server);
  // Server text: Log for a log line ("L ..."), Sb for a scoreboard line.
  void TextReceived(const std::string& msg, bool log, bool sb);
  // The server text of a connection closed here, read before the Close and not yet handed
  // out (TEXT and SB lines, as TextReceived would have had them); no other signal is raised
  // for those lines, and a line that fails to decode is skipped without a report. Raised
  // before LinkDisconnected; a listener must not run a modal loop.
  void ClosedTextReceived(const std::string& msg, bool log, bool sb);
  void MapListReceived(const std::vector<std::string>& maps);
  // Raised after every command line that went out (never for the access string), with the
  // line as sent without its line end and the kind of command: "execute", "say", "kick",
  // "ban", "map change", "map list", "refresh", "text mode", "start/stop server", "vote".
  void LineSent(const std::string& line, const char* kind);
  // Something about the connection the operator should know of that is no error
  // (THLSock::OnNotice).
  void NoticeRaised(const std::string& msg);
  // The transport's connect and disconnect notifications (either side closing), from the
  // event loop, each guarded by the application's error handler.
  void LinkConnected();
  void LinkDisconnected();
  // Every socket error of an attempt or a connection, with the reason in words
  // ("Connection refused"), from the event loop, whether errors are reported or not.
  void SocketFailed(const std::string& reason);
  // A received line that failed to decode, with its error, before it is reported (when
  // ReportLineErrors is on).
  void LineFailed(const std::exception& error);

 public:
  TServer Server;
  TVoteState VoteState = vsDisabled;
  std::string LastLine;
  std::string LogPrefix;

  // Line handling.
  void ReceivedLine(const std::string& Msg);
  // A line of a connection closed here (THLSock::OnClosedLine): only its server text is
  // raised.
  void ClosedLine(const std::string& Msg);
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
  // SendLine for a command of the command set: LineSent follows when the line went out.
  void SendCommand(const std::string& text, const char* kind);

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

 protected:
  // A client over a transport of the caller's (tests, benchmarks, fuzzing); it takes the
  // transport over.
  THlds(std::unique_ptr<THLSock> transport, QObject* owner);
  THLSock& OwnTransport() { return *FSock; }

 private:
  void WireTransport();
  void DecodeReceived(const std::string& Msg);
  // The decoder works on views of a line that stays alive and unchanged for the whole call,
  // also while an event handler runs a nested loop that decodes further lines.
  void DecodeLineView(std::string_view Line);
  void DecodeStatusView(std::string_view Data);
  void DecodeText(std::string_view Value);
  void DecodeSb(std::string_view Value);
  void DecodeMapList(std::string_view Value);
  void RaiseParseMsg(TMsgType kind);
  void RaiseText(const std::string& Msg, bool Log, bool Sb);

  std::unique_ptr<THLSock> FSock;
  std::string FHLServer;
  int FHLport = 0;
  // The rows of the table before the current one: once no record holds them any more, the
  // next player table is decoded into them, so that their texts' storage is used again.
  std::shared_ptr<std::vector<TUserInfo>> FSpareUsers;
  // The table that the last player table decoded and the column texts it came from. Held
  // here, it is never changed in place by anyone: an edit of the record's table copies it.
  std::shared_ptr<std::vector<TUserInfo>> FDecodedUsers;
  std::array<std::string, 7> FDecodedColumns;
  // ClosedLine is decoding: the text goes to ClosedTextReceived.
  bool FClosedLine = false;
};
