// SPDX-License-Identifier: GPL-3.0-or-later
// The console's clearing sequence.
#include "console/console_clearing.h"

#include <cstdint>

#include "console/command_bar.h"
#include "console/log_control.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/status_bar.h"
#include "console/status_panel.h"
#include "console/window_link.h"
#include "link/hlds.h"
#include "settings/settings_ops.h"

void TConsoleClearing::Clear(TClearOptions options) {
  const bool clearDisplays = options.testFlag(TClearOption::ClearDisplays);
  TLogControl& log = *FParts.Log;
  // One clearing question at a time. Its loop goes on, so a connection can be lost (or
  // reopened and lost again) while it is open: that clearing asks nothing, and leaves the log
  // alone for the question that is open, which deals with it once answered.
  const bool questionOpen = log.SaveQuestionOpen();
  // The question belongs to the connection it was asked for: answered after a later one came
  // up, it saves and clears the text from before that one, and leaves the rest to it.
  const std::uint64_t askedFor = FParts.Link->Serial();
  const auto later = [&] { return !FParts.Link->SameLink(askedFor) && FParts.Hlds->Connected(); };
  if (options.testFlag(TClearOption::OfferSave)) log.OfferSave(later);
  if (options.testFlag(TClearOption::ClearProfiles)) FParts.Profiles->Clear();
  // (Without a question no loop ran: the connection is the same.)
  if (later()) {
    log.DropEndedText();
    return;
  }
  if (clearDisplays) {
    FParts.Players->Clear();
    if (!questionOpen) log.ClearLog();
    FParts.CommandBar->ClearEdits();
    FParts.Status->Reset();
    FParts.Panel->ResetLeds();
  }
  const TConfig& config = FParts.Config();
  FParts.Panel->ResetLcds(clearDisplays, config.Border, config.BackGround, config.PixelOn,
                          config.PixelOff);
}

void TConsoleClearing::Reset(TResetOptions options) {
  TClearOptions clear;
  if (options.testFlag(TResetOption::OfferSave)) clear |= TClearOption::OfferSave;
  if (options & (TResetOption::ClearDisplays | TResetOption::ResetConnection))
    clear |= TClearOption::ClearDisplays;
  if (options.testFlag(TResetOption::RefillProfiles)) clear |= TClearOption::ClearProfiles;
  Clear(clear);
  // LoadLastMod is asked while the MOD list is still empty.
  if (options.testFlag(TResetOption::RefillProfiles))
    RefillProfiles(LoadLastMod(FParts.Profiles->Count()));
  if (options.testFlag(TResetOption::ResetConnection)) FParts.ResetConnection();
}

void TConsoleClearing::RefillProfiles(int index) {
  FParts.Profiles->Fill();
  if (FParts.Profiles->Choose(index)) FParts.ResetConnection();
}
