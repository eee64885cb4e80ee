// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon client's set-up, its address properties and the command set: every command is
// one line, sent at once and ended in LF CR.
#include "link/hlds.h"

#include "core/app_error.h"

TUserInfos::TUserInfos(std::initializer_list<TUserInfo> rows)
    : TUserInfos(std::vector<TUserInfo>(rows)) {}

TUserInfos::TUserInfos(std::vector<TUserInfo> rows) {
  if (!rows.empty()) FRows = std::make_shared<std::vector<TUserInfo>>(std::move(rows));
}

const std::vector<TUserInfo>& TUserInfos::Empty() {
  static const std::vector<TUserInfo> none;
  return none;
}

std::vector<TUserInfo>& TUserInfos::Edit() {
  if (!FRows)
    FRows = std::make_shared<std::vector<TUserInfo>>();
  else if (FRows.use_count() > 1)
    FRows = std::make_shared<std::vector<TUserInfo>>(*FRows);
  return *FRows;
}

THlds::THlds(QObject* owner) : THlds(std::make_unique<THLSock>(), owner) {}

THlds::THlds(std::unique_ptr<THLSock> transport, QObject* owner)
    : QObject(owner), FSock(std::move(transport)) {
  WireTransport();
}

// The transport is the client's alone: its handlers are set here once, and raise the
// client's signals, so that any number of listeners hear them.
void THlds::WireTransport() {
  FSock->OnReceivedLine = [this](THLSock*, const std::string& Msg) { DecodeReceived(Msg); };
  FSock->OnClosedLine = [this](THLSock*, const std::string& Msg) { ClosedLine(Msg); };
  FSock->OnConnect = [this](THLSock*) { emit LinkConnected(); };
  FSock->OnDisconnect = [this](THLSock*) { emit LinkDisconnected(); };
  FSock->OnNotice = [this](THLSock*, const std::string& Msg) { emit NoticeRaised(Msg); };
  FSock->OnSocketError = [this](THLSock*, const std::string& Reason) { emit SocketFailed(Reason); };
}

// The transport goes first, with its handlers: nothing of it reaches a half-destroyed client.
THlds::~THlds() { FSock.reset(); }

// A line that fails to decode is told to the listeners; the transport reports it unless that
// is off.
void THlds::DecodeReceived(const std::string& Msg) {
  try {
    ReceivedLine(Msg);
  } catch (const std::exception& e) {
    emit LineFailed(e);
    if (ReportLineErrors) throw;
  }
}

// The property keeps the new text even when the socket refuses it (it is active).
void THlds::SetHLServer(const std::string& host) {
  FHLServer = host;
  FSock->SetHost(host);
}

void THlds::SetHLport(int port) {
  FHLport = port;
  FSock->SetPort(port);
}

int THlds::SendLine(const std::string& Text) {
  std::string line = THLSock::StripLineBreaks(Text);
  line += "\n\r";
  return FSock->SendText(line);
}

void THlds::SendCommand(const std::string& text, const char* kind) {
  if (SendLine(text) <= 0) return;
  emit LineSent(THLSock::StripLineBreaks(text), kind);
}

void THlds::SendAuth() {
  if (FSock->Connected()) SendLine(HLAuth);
}

void THlds::Exec(const std::string& Text) { SendCommand(Text, "execute"); }

void THlds::Say(const std::string& Text) { SendCommand("say " + Text, "say"); }

void THlds::Kick(const std::string& UserId) { SendCommand("kick # " + UserId, "kick"); }

// A ban of 0 minutes is permanent; "writeid" makes the game server keep it in its ban file.
void THlds::Ban(const std::string& Id, int Minutes) {
  SendCommand("banid " + std::to_string(Minutes) + " " + Id + " kick", "ban");
  if (Minutes == 0) SendCommand("writeid", "ban");
}

void THlds::ChangeLevel(const std::string& Map) { SendCommand("changelevel " + Map, "map change"); }

void THlds::RequestMapList() { SendCommand("MAPLIST", "map list"); }

void THlds::Refresh() { SendCommand("REFRESH", "refresh"); }

void THlds::SetTextMode(int Mode) {
  static constexpr const char* kModeWords[] = {"NOTEXT", "TEXT", "CHAT"};
  if (Mode < tmNoText || Mode > tmChat) return;
  Server.TextMode = static_cast<TTextMode>(Mode);
  SendCommand(kModeWords[Mode], "text mode");
}

void THlds::StartServer() { SendCommand("START", "start/stop server"); }

void THlds::StopServer() { SendCommand("STOP", "start/stop server"); }

void THlds::StopAll() { SendCommand("STOPALL", "start/stop server"); }

void THlds::StartVote() { SendCommand("STARTVOTE", "vote"); }

void THlds::StopVote() { SendCommand("STOPVOTE", "vote"); }

void THlds::EnableVote(bool On) { SendCommand(On ? "VOTEON" : "VOTEOFF", "vote"); }
