// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of its history: the history object made and wired to the client, the
// command bar, the status bar and the MOD list, the program's calls handed on, and the
// history actions of the menus and the player list's popup.
#include <QComboBox>
#include <QStatusBar>
#include <QTimer>

#include "console/log_control.h"
#include "console/main_form.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/window_history.h"
#include "widgets/color_memo.h"

void TMainForm::SetupHistory() {
  TWindowHistory::TParts parts;
  parts.Window = this;
  parts.Hlds = Hlds;
  parts.CommandBar = CommandBar;
  parts.StatusBar = statusBar();
  parts.ChosenProfile = [this] { return Profiles->Chosen(); };
  FHistory = std::make_unique<TWindowHistory>(parts);
  connect(ModCB, &QComboBox::currentIndexChanged, FHistory.get(),
          [this] { FHistory->LoadCommands(); });
  connect(FHistory.get(), &TWindowHistory::RecordingNotice, this,
          [this](const QString& line) { LogControl->ShowNotice(line.toLatin1().toStdString()); });
}

void TMainForm::UseHistory(const std::string& file) {
  FHistory->Use(file);
  // The box waits for the start-up sequence: the window is there and set up first.
  QTimer::singleShot(0, this, [this] {
    if (Started) FHistory->ShowNotice();
  });
}

void TMainForm::KeepNoHistory() { FHistory->KeepNone(); }
