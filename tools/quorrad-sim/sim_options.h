// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line options of quorrad-sim: what the daemon serves, on which address, and which
// faults it shows on purpose.
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TSimOptions {
  QHostAddress Listen{QHostAddress::LocalHost};
  quint16 Port = 27016;
  // Access string -> granted level (1 user, 2 admin); every other string is denied (0).
  std::map<std::string, int> Access;
  std::string ServerName = "Brindlecast Test Server";
  int Players = 6;
  std::vector<std::string> Maps;
  int TickMs = 1000;
  int TimeLimitS = 1800;
  quint32 Seed = 27015;
  QString RecordFile;
  int FloodPerSecond = 0;
  int FloodBurst = 0;
  bool Malformed = false;
  bool Drip = false;
  double DropAfterS = 0;  // 0: never
  double ChurnS = 0;      // a player leaves and another joins this often; 0: never
  bool OutliveParent = false;
  bool StartDown = false;  // the game server is stopped until a console starts it
  // Limits that keep one console, or many, from pushing the daemon over.
  int MaxClients = 64;
  double AccessTimeoutS = 10;   // to send the access line; a denied console is closed then too
  qint64 MaxOutput = 16 << 20;  // bytes waiting for one console before it is dropped
  qint64 DripQueue = 16 << 10;  // bytes waiting to be dripped; lines beyond are skipped
};

// Parses the arguments of the running application. Prints usage and exits 0 on --help;
// prints the reason and exits 2 on a bad option.
TSimOptions ParseSimOptions(const QStringList& arguments);
