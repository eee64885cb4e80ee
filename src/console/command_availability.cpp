// SPDX-License-Identifier: GPL-3.0-or-later
// Command availability: what the operator may use with the connection down, up, and at each
// authorisation level the daemon grants.
#include "console/command_availability.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include "console/command_bar.h"
#include "console/kick_dlg.h"
#include "console/player_list.h"
#include "console/status_panel.h"
#include "console/window_actions.h"
#include "console/window_dialogs.h"

namespace {
// A menu and its entry in the menu above it, on or off.
void SwitchMenu(QMenu* menu, bool on) {
  if (!menu) return;
  menu->setEnabled(on);
  menu->menuAction()->setEnabled(on);
}

// One switched item: how to set it on or off.
using TSwitch = std::function<void(bool)>;
// Untouched, off or on, for one level.
enum class TLevelState : signed char { Keep = -1, Off = 0, On = 1 };
constexpr TLevelState K = TLevelState::Keep, O = TLevelState::Off, I = TLevelState::On;

struct TLevelRow {
  std::vector<TSwitch> Items;
  TLevelState Denied, User, Admin;
};

TSwitch Menu(QMenu* m) {
  return [m](bool on) { SwitchMenu(m, on); };
}
TSwitch Act(QAction* a) {
  return [a](bool on) { a->setEnabled(on); };
}
TSwitch Widget(QWidget* w) {
  return [w](bool on) {
    if (w) w->setEnabled(on);
  };
}
}  // namespace

void TCommandAvailability::SetConnected(bool on) {
  const TWindowActions& w = *FParts.Actions;
  for (QMenu* m : {w.Actions1, w.Commands1, w.Script1, w.Macro1, w.Macros1, w.Macros2})
    SwitchMenu(m, on);
  for (QAction* a : {w.DoNoText, w.DoGetText, w.DoChat, w.DoKickBan, w.DoRefresh, w.DoLoockupIP})
    a->setEnabled(on);
  FParts.CommandBar->SetLinesEnabled(on);
}

void TCommandAvailability::Apply(TAuthLevel Level) {
  if (Level != alDenied && Level != alUser && Level != alAdmin) return;
  const TWindowActions& w = *FParts.Actions;
  TKickDlg* kickDlg = FParts.Dialogs->KickDlg;
  TCommandBar* bar = FParts.CommandBar;
  const TSwitch banAllowed = [kickDlg](bool on) {
    if (kickDlg) kickDlg->SetBanAllowed(on);
  };
  const std::vector<TLevelRow> table = {
      {{Menu(w.Actions1)}, O, K, K},
      {{Menu(w.Commands1), Menu(w.Script1), Menu(w.Macro1), Menu(w.Macros1), Menu(w.Macros2)},
       O,
       O,
       I},
      {{Act(w.DoKickBan), Act(w.DoRefresh)}, O, O, I},
      {{[bar](bool on) { bar->SetLinesEnabled(on); }}, O, O, I},
      {{Widget(FParts.Memo), Widget(FParts.Players->View())}, O, I, I},
      {{Widget(w.MemoPM)}, O, I, I},
      {{Widget(FParts.Players->Popup())}, O, O, I},
      {{Act(w.DoChangeMap), Act(w.DoStartVote)}, O, O, I},
      {{Act(w.DoGetStatus), Act(w.DoStartServer), Act(w.DoStopServer), Act(w.DoStopAll)}, K, O, I},
      {{Act(w.DoSaveText)}, O, I, I},
      {{banAllowed}, K, O, I},
  };
  for (const TLevelRow& row : table) {
    const TLevelState s = Level == alDenied ? row.Denied : Level == alUser ? row.User : row.Admin;
    if (s == TLevelState::Keep) continue;
    for (const TSwitch& item : row.Items) item(s == TLevelState::On);
  }
  // The ban length: a user may only ban for a while, an administrator also for ever.
  if (kickDlg && Level == alUser) {
    kickDlg->SetBanRange(1, 5);
  } else if (kickDlg && Level == alAdmin) {
    kickDlg->SetBanRange(0, 0);
  }
  FParts.Panel->ShowAuthLevel(Level);
}
