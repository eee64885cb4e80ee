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
  std::string Line = StripLineBreaks(Text);
  Line += "\n\r";
  return SendText(Line);
}

void THlds::SendAuth() {
  if (Connected()) SendLine(HLAuth);
}

void THlds::Exec(const std::string& Text) { SendLine(Text); }

void THlds::Say(const std::string& Text) { SendLine("say " + Text); }

void THlds::Kick(const std::string& UserId) { SendLine("kick # " + UserId); }

// A ban of 0 minutes is permanent; "writeid" makes the game server keep it in its ban file.
void THlds::Ban(const std::string& Id, int Minutes) {
  SendLine("banid " + std::to_string(Minutes) + " " + Id + " kick");
  if (Minutes == 0) SendLine("writeid");
}

void THlds::ChangeLevel(const std::string& Map) { SendLine("changelevel " + Map); }

void THlds::RequestMapList() { SendLine("MAPLIST"); }

void THlds::Refresh() { SendLine("REFRESH"); }

void THlds::SetTextMode(int Mode) {
  static constexpr const char* ModeWords[] = {"NOTEXT", "TEXT", "CHAT"};
  if (Mode < tmNoText || Mode > tmChat) return;
  Server.TextMode = static_cast<TTextMode>(Mode);
  SendLine(ModeWords[Mode]);
}

void THlds::StartServer() { SendLine("START"); }

void THlds::StopServer() { SendLine("STOP"); }

void THlds::StopAll() { SendLine("STOPALL"); }

void THlds::StartVote() { SendLine("STARTVOTE"); }

void THlds::StopVote() { SendLine("STOPVOTE"); }

void THlds::EnableVote(bool On) { SendLine(On ? "VOTEON" : "VOTEOFF"); }
