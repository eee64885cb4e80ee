// SPDX-License-Identifier: GPL-3.0-or-later
// TConsoleClearing: the console's one clearing sequence, run when a connection ends, at a
// reset, after the setup and at start-up: the log's question to save its text, then the
// player list, the log, the command lines, the status bar and the status panel, and the MOD
// list filled again. A question answered after a later connection came up clears only what
// came before that connection.
#pragma once

#include <QFlags>
#include <functional>
#include <utility>

class TCommandBar;
class THlds;
class TLogControl;
class TPlayerList;
class TProfileList;
class TStatusBar;
class TStatusPanel;
class TWindowLink;
struct TConfig;

class TConsoleClearing {
 public:
  // What Reset does besides clearing the console.
  enum class TResetOption {
    ClearDisplays = 0x1,
    RefillProfiles = 0x2,
    ResetConnection = 0x4,
    OfferSave = 0x8,
  };
  Q_DECLARE_FLAGS(TResetOptions, TResetOption)
  // What Clear clears.
  enum class TClearOption {
    OfferSave = 0x1,
    ClearDisplays = 0x2,
    ClearProfiles = 0x4,
  };
  Q_DECLARE_FLAGS(TClearOptions, TClearOption)

  struct TParts {
    TLogControl* Log = nullptr;
    const TWindowLink* Link = nullptr;
    const THlds* Hlds = nullptr;
    TProfileList* Profiles = nullptr;
    TPlayerList* Players = nullptr;
    TCommandBar* CommandBar = nullptr;
    TStatusBar* Status = nullptr;
    TStatusPanel* Panel = nullptr;
    // The LCD colours of the setup.
    std::function<const TConfig&()> Config;
    // Reset Connection, as its menu entry runs it.
    std::function<void()> ResetConnection;
  };
  explicit TConsoleClearing(TParts parts) : FParts(std::move(parts)) {}

  void Clear(TClearOptions options);
  void Reset(TResetOptions options);
  // The MOD list filled again with the entry at index chosen (-1 the first, below -1 none);
  // a choice resets the connection.
  void RefillProfiles(int index);

 private:
  TParts FParts;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TConsoleClearing::TResetOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TConsoleClearing::TClearOptions)
