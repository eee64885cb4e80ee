// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon itself: accepts consoles, grants their access level, runs the clock that sends
// UPDATE and STATUS, relays the server text by each console's text mode and carries out
// the console commands on the shared game.
#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "game_state.h"
#include "sim_options.h"
#include "sim_socket.h"
#include "text_feed.h"

class TSimConnection;

class TSimServer : public QObject {
  Q_OBJECT
 public:
  explicit TSimServer(const TSimOptions& options);
  ~TSimServer() override;

  // Opens the record file and starts listening; false with a reason on failure.
  bool Start(QString& error);
  QHostAddress Address() const { return FListener.Address(); }
  quint16 Port() const { return FListener.Port(); }

  // Called by the connections.
  void Record(const QByteArray& bytes);
  void Authenticate(TSimConnection& c, const std::string& access);
  void HandleCommand(TSimConnection& c, const std::string& line);

 private:
  struct TCommand;
  using THandler = void (TSimServer::*)(TSimConnection& c, const std::string& args);

  void Accept(int fd);
  void Forget(TSimConnection* c);
  void Tick();
  void FloodTick();
  std::vector<TSimConnection*> Granted() const;
  // A line to every console that has been granted access.
  void Broadcast(const std::string& line);
  // A server text to the consoles whose text mode takes it (or to one console only).
  void Deliver(const TSimText& text, TSimConnection* only = nullptr);
  void SendMalformed();

  // Console commands (sim_commands.cpp).
  void Kick(TSimConnection& c, const std::string& args);
  void BanId(TSimConnection& c, const std::string& args);
  void WriteId(TSimConnection& c, const std::string& args);
  void ChangeLevel(TSimConnection& c, const std::string& args);
  void Say(TSimConnection& c, const std::string& args);
  void Stats(TSimConnection& c, const std::string& args);
  void VoteOn(TSimConnection& c, const std::string& args);
  void VoteOff(TSimConnection& c, const std::string& args);
  void StartVote(TSimConnection& c, const std::string& args);
  void StopVote(TSimConnection& c, const std::string& args);
  void StartServer(TSimConnection& c, const std::string& args);
  void StopServer(TSimConnection& c, const std::string& args);
  void Refresh(TSimConnection& c, const std::string& args);
  void NoText(TSimConnection& c, const std::string& args);
  void Text(TSimConnection& c, const std::string& args);
  void Chat(TSimConnection& c, const std::string& args);
  void MapList(TSimConnection& c, const std::string& args);
  // After a command that changed the game: every console sees it at once.
  void StateChanged();

  TSimOptions FOptions;
  TGameState FGame;
  TTextFeed FFeed;
  TSimListener FListener;
  QFile FRecord;
  std::vector<TSimConnection*> FConnections;
  QTimer FClock;
  QTimer FFloodClock;
  QTimer FChurnClock;
  long long FTicks = 0;
  int FMalformedNext = 0;
};
