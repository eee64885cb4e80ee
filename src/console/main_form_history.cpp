// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of its history: the history object made and wired to the client, the
// command bar, the status bar and the MOD list, the program's calls handed on, and the
// history actions of the menus and the player list's popup.
#include <QComboBox>
#include <QStatusBar>
#include <QTimer>

#include "console/main_form.h"
#include "console/player_list.h"
#include "console/window_history.h"
#include "widgets/color_memo.h"

void TMainForm::SetupHistory() {
  TWindowHistory::TParts parts;
  parts.Window = this;
  parts.Hlds = Hlds;
  parts.CommandBar = CommandBar;
  parts.StatusBar = statusBar();
  parts.ChosenProfile = [this] { return ChosenProfile(); };
  FHistory = std::make_unique<TWindowHistory>(parts);
  connect(ModCB, &QComboBox::currentIndexChanged, FHistory.get(),
          [this] { FHistory->LoadCommands(); });
  connect(FHistory.get(), &TWindowHistory::RecordingNotice, this, [this](const QString& line) {
    SetStatusPanel(0, line);
    TextMemo->AppendBytes(line.toLatin1().toStdString());
  });
}

void TMainForm::UseHistory(const std::string& file) {
  FHistory->Use(file);
  // The box waits for the start-up sequence: the window is there and set up first.
  QTimer::singleShot(0, this, [this] {
    if (Started) FHistory->ShowNotice();
  });
}

void TMainForm::KeepNoHistory() { FHistory->KeepNone(); }

void TMainForm::StartTeamForwarding() { FHistory->StartTeamForwarding(); }

THistoryForwarder* TMainForm::TeamForwarder() { return FHistory->TeamForwarder(); }

const TSettings* TMainForm::ChosenProfile() const {
  const int index = ModCB->currentIndex();
  const TModSettings& profiles = ModSettings();
  if (index < 0 || index >= static_cast<int>(profiles.size())) return nullptr;
  return &profiles[static_cast<std::size_t>(index)];
}

std::string TMainForm::ChosenProfileName() const {
  const TSettings* chosen = ChosenProfile();
  return chosen ? chosen->ModName : std::string();
}

void TMainForm::SendCommand(TCommandBar::TLine Line, const std::string& Text) {
  if (Line == TCommandBar::TLine::Say)
    Hlds->Say(Text);
  else
    Hlds->Exec(Text);
  FHistory->KeepCommand(Line, Text);
}

void TMainForm::DoHistoryExecute() { FHistory->ShowViewer(); }

void TMainForm::DoPlayerHistoryExecute() {
  // The row under the popup, taken before the viewer reads anything.
  const std::optional<TUserInfo> player = PlayerList->SelectedPlayer();
  if (player) FHistory->ShowPlayer(*player);
}

void TMainForm::DoClearHistoryExecute() { FHistory->ClearCommands(); }
