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

THlds::THlds(QObject* owner) : THLSock(owner) {
  OnReceivedLine = [this](THLSock*, const std::string& Msg) { ReceivedLine(Msg); };
}

// The property keeps the new text even when the socket refuses it (it is active).
void THlds::SetHLServer(const std::string& host) {
  FHLServer = host;
  SetHost(host);
}

void THlds::SetHLport(int port) {
  FHLport = port;
  SetPort(port);
}

int THlds::SendLine(const std::string& Text) {
  std::string line = StripLineBreaks(Text);
  line += "\n\r";
  return SendText(line);
}

void THlds::SendCommand(const std::string& text, const char* kind) {
  if (SendLine(text) <= 0) return;
  if (const TNotifySentEvent handler = OnSent) handler(this, StripLineBreaks(text), kind);
}

void THlds::SendAuth() {
  if (Connected()) SendLine(HLAuth);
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
