// SPDX-License-Identifier: GPL-3.0-or-later
// TServerCommands: the operator's commands to the server and its players that take more than
// one line to the daemon: kick or ban the chosen player, look up his address by name, change
// the map through the map list, start or stop a vote, refresh and the server's status. Each
// question or dialog belongs to the connection it was opened for: answered after another one
// came up, it sends nothing.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class TDnsQuery;
class THistoryLink;
class THlds;
class TPlayerList;
class TWindowLink;
struct TDialogs;

class TServerCommands : public QObject {
  Q_OBJECT
 public:
  // What the commands take from the window.
  struct TParts {
    THlds* Hlds = nullptr;
    TPlayerList* Players = nullptr;
    // The window's dialogs, which it may get only after the commands exist.
    const TDialogs* Dialogs = nullptr;
    const TWindowLink* Link = nullptr;
    // The history's link to the client; nullptr without a history.
    std::function<THistoryLink*()> History;
    // The name server of the setup; empty when none is set.
    std::function<std::string()> Nameserver;
  };
  TServerCommands(TParts parts, QObject* parent);

  // Kick/Ban the player selected in the list, after the dialog and a confirmation.
  void KickBan();
  // Loockup IP: the host name of the selected player's address, told in a box.
  void LookupAddress();
  // Change Map: asks the daemon for its maps; the dialog opens when they come.
  void ChangeMap();
  void MapListReceived(const std::vector<std::string>& maps);
  // Start Vote, which enables voting first; Stop Vote while one runs.
  void StartVote();
  void EnableVote();
  void Refresh();
  void GetStatus();

 private:
  void LookupDone();

  TParts FParts;
  TDnsQuery* FDns;
  // The address of the player of the running name lookup.
  QString FLookupAddress;
};
