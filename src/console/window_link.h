// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowLink: the main window's bookkeeping of its one connection. It opens the daemon
// client for the chosen profile (asking for an access string where none is stored), counts
// the connections that came up, and runs the single automatic reconnection and, for a profile that
// keeps reconnecting, the attempts after it, telling them on status panel 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "link/reconnect_policy.h"

class THlds;
class TPasswordDlg;
class TStatusBar;
struct TSettings;

class TWindowLink {
 public:
  // What the link takes from the window.
  struct TParts {
    THlds* Hlds = nullptr;
    TStatusBar* Status = nullptr;
    // The profile chosen in the MOD list; nullptr when none is.
    std::function<const TSettings*()> ChosenProfile;
    // The dialog that asks for an access string; nullptr when there is none.
    std::function<TPasswordDlg*()> PasswordDlg;
    // Connect goes to that profile (before its access string is asked for).
    std::function<void(const TSettings&)> Choosing;
    // The client's access string is set; it opens next when there is one.
    std::function<void()> Opening;
    // Connect found no profile to open.
    std::function<void()> NoProfile;
  };
  explicit TWindowLink(TParts parts);

  // The single automatic reconnection, and with the profile's KeepReconnecting on the
  // attempts after it (2, 4, 8, ... up to 60 s), until it is up, Disconnect, or another
  // profile.
  TReconnectPolicy& Reconnect() { return FReconnect; }

  // The operator's Connect: a fresh start of the attempts, failures reported in boxes.
  void Connect();
  // The operator's Disconnect: no reconnection, the attempts end, the client closes.
  void Disconnect();
  // Closes a wanted connection that is up (its disconnect then clears the console and the
  // timer opens it again); false when there was none.
  bool CloseWanted();
  // Opens the client for the chosen profile.
  void ConnectToProfile();
  // The attempts end; the panel says again what it said before them.
  void StopRetrying();

  // The connection came up.
  void LinkUp();
  // Its end was told.
  void LinkDown() { FLinkOpen = false; }
  // The window's tick (every 100 ms): with the connection down, the single automatic
  // reconnection and the repeated attempts.
  void Tick();

  // Counts the connections that came up. A modal question or dialog keeps the count it was
  // opened with: when its answer comes the connection it belongs to may be gone and a later
  // one up, which the answer must not touch.
  std::uint64_t Serial() const { return FLinkSerial; }
  // Whether the connection of that count is still the one up (or none came up since).
  bool SameLink(std::uint64_t serial) const { return serial == FLinkSerial; }

 private:
  bool ProfileKeepsReconnecting() const;
  // The timer's part: plans, shows and starts the repeated attempts.
  void RetryStep();
  std::string AskPassword();
  std::string StoredAccessString(const TSettings& Profile);

  TParts FParts;
  TReconnectPolicy FReconnect;
  // Status panel 0 says why the last attempt failed and when the next comes.
  bool FRetryShown = false;
  std::uint64_t FLinkSerial = 0;
  // A connection came up and its end has not been told yet.
  bool FLinkOpen = false;
  // Access strings typed in this run for profiles whose stored one cannot be opened.
  std::map<std::string, std::string> FTypedAccess;
};
