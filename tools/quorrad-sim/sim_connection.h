// SPDX-License-Identifier: GPL-3.0-or-later
// One console connected to quorrad-sim: cuts its bytes into lines, remembers its access
// level and text mode, and writes the daemon's lines to it (whole, or dripped byte by byte).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <string>

class TSimSocket;
class TSimServer;
struct TSimOptions;

class TSimConnection : public QObject {
  Q_OBJECT
 public:
  enum class TState { AwaitingAccess, Granted, Denied };

  // graceMs: how long a console that has finished sending is still served.
  TSimConnection(int fd, TSimServer& server, const TSimOptions& options, int graceMs);
  ~TSimConnection() override;

  TState State = TState::AwaitingAccess;
  int Auth = 0;      // 0 denied, 1 user, 2 admin
  int TextMode = 0;  // 0 NOTEXT, 1 TEXT, 2 CHAT; a new console starts without text

  // Sends one line with CR LF appended. A reply answers the console's own command (or its
  // access line): when dripping falls behind, the daemon's other lines are skipped, but
  // never a reply.
  void SendLine(const std::string& line, bool reply = false);
  void SendReply(const std::string& line) { SendLine(line, true); }
  // Sends bytes that are already framed lines, in one write.
  void SendFramed(const QByteArray& bytes, bool reply = false);
  // Switches the text mode; entering TEXT restarts the flood clock and starts the burst,
  // which goes out as fast as the console takes it.
  void SetTextMode(int mode, int burst);
  // Sends the flood lines due by now at the given rate (TEXT mode only).
  void Flood(int perSecond);
  // Closes the connection after what is already written.
  void Drop();

  TSimSocket* Socket() const { return FSocket; }

 signals:
  void Closed(TSimConnection* connection);

 private:
  void Received(const QByteArray& bytes);
  void DripNext();
  // Bytes written for the console and not yet taken by it.
  qint64 Queued() const;
  // Whether the console reads so slowly that load lines should be skipped for now.
  bool Congested() const;
  // Tops the output up with burst lines, as far as there is room.
  void SendBurst();
  void AccessTimeUp();

  TSimSocket* FSocket;
  TSimServer& FServer;
  std::string FInput;
  bool FDrip;
  qint64 FMaxOutput;
  qint64 FDripQueueMax;
  bool FDripSkipping = false;  // lines are being skipped until the drip queue drains
  long long FBurstLeft = 0;
  long long FBurstNumber = 0;
  QByteArray FDripQueue;
  qsizetype FDripSent = 0;  // bytes at the front of FDripQueue already written
  QTimer FDripTimer;
  QElapsedTimer FFloodClock;
  long long FFloodDue = 0;  // flood lines accounted for since entering TEXT
  long long FFloodNumber = 0;
};
