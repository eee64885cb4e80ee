// SPDX-License-Identifier: GPL-3.0-or-later
// TCommandAvailability: what the operator may use with the connection down, up, and at each
// authorisation level the daemon grants, over the window's actions, menus and controls.
#pragma once

#include "link/hlds.h"

class QWidget;
class TCommandBar;
class TPlayerList;
class TStatusPanel;
class TWindowActions;
struct TDialogs;

class TCommandAvailability {
 public:
  struct TParts {
    TWindowActions* Actions = nullptr;
    TCommandBar* CommandBar = nullptr;
    QWidget* Memo = nullptr;
    TPlayerList* Players = nullptr;
    TStatusPanel* Panel = nullptr;
    // The window's dialogs (the Kick dialog's ban length), which it may get later.
    const TDialogs* Dialogs = nullptr;
  };
  explicit TCommandAvailability(const TParts& parts) : FParts(parts) {}

  // The connection is up (the commands of the daemon become available) or down.
  void SetConnected(bool on);
  // The daemon's INIT granted this level; other values change nothing.
  void Apply(TAuthLevel level);

 private:
  TParts FParts;
};
