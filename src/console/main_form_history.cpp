// SPDX-License-Identifier: GPL-3.0-or-later
// The command history of the Say and Execute lines: kept per MOD profile and per edit in the
// history file of the data folder, walked with Up and Down and searched with Ctrl+R. The
// window's one history recorder is made here, for every part of the window that records.
#include <QAction>
#include <QComboBox>
#include <QTimer>

#include "console/main_form.h"
#include "history/history_recorder.h"
#include "history/history_rule.h"
#include "history/history_store.h"
#include "widgets/prompt.h"

namespace {
QStringList Lines(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) out << QString::fromLatin1(l);
  return out;
}
}  // namespace

THistoryRecorder* TMainForm::HistoryRecorder() {
  if (!FHistoryRecorder && !FHistoryRecorderTried) {
    FHistoryRecorderTried = true;
    FHistoryRecorder = std::make_unique<THistoryRecorder>(THistoryStore::DefaultFile());
    FHistoryRecorder->SetRule(HistoryRule());
    WatchRecording();
    const std::string notice = FHistoryRecorder->TakeNotice();
    // Shown once the window is back in its event loop, not in the middle of what asked.
    if (!notice.empty())
      QTimer::singleShot(0, this, [notice] { Prompt().Notice(QString::fromLocal8Bit(notice)); });
  }
  return FHistoryRecorder.get();
}

void TMainForm::SetupCommandHistory() {
  connect(ModCB, &QComboBox::currentIndexChanged, this, [this] { LoadCommandHistory(); });
}

std::string TMainForm::ChosenProfileName() {
  const int index = ModCB->currentIndex();
  const TModSettings& profiles = ModSettings();
  if (index < 0 || index >= static_cast<int>(profiles.size())) return {};
  return profiles[static_cast<std::size_t>(index)].ModName;
}

void TMainForm::LoadCommandHistory() {
  const std::string profile = ChosenProfileName();
  if (FHistoryLoaded && profile == FHistoryProfile) return;
  if (FHistoryLoaded && !FHistoryProfile.empty())
    FSessionCommands[FHistoryProfile] = {CommandBar->Lines(TCommandBar::TLine::Say),
                                         CommandBar->Lines(TCommandBar::TLine::Exec)};
  FHistoryLoaded = true;
  FHistoryProfile = profile;
  if (profile.empty()) {
    CommandBar->ClearLines();
    return;
  }
  auto it = FSessionCommands.find(profile);
  if (it == FSessionCommands.end()) {
    TSessionCommands lines;
    if (THistoryRecorder* recorder = HistoryRecorder()) {
      lines.Say = Lines(recorder->Commands(profile, "say"));
      lines.Exec = Lines(recorder->Commands(profile, "exec"));
    }
    it = FSessionCommands.emplace(profile, std::move(lines)).first;
  }
  CommandBar->SetLines(it->second.Say, it->second.Exec);
}

THistoryRule TMainForm::HistoryRule() {
  THistoryRule rule;
  const int index = ModCB->currentIndex();
  const bool chosen = index >= 0 && index < static_cast<int>(ModSettings().size());
  rule.SetAccess(Hlds->HLAuth, chosen ? ModSettings()[static_cast<std::size_t>(index)].Auth : "");
  return rule;
}

void TMainForm::ApplyHistoryRule() {
  if (FHistoryRecorder) FHistoryRecorder->SetRule(HistoryRule());
}

void TMainForm::SendCommand(TCommandBar::TLine Line, const std::string& Text) {
  const bool say = Line == TCommandBar::TLine::Say;
  if (say)
    Hlds->Say(Text);
  else
    Hlds->Exec(Text);
  // A line holding the access string is kept nowhere, on disk or in memory.
  const THistoryRule rule = HistoryRule();
  if (!CommandBar->Accept(Line, Text, rule)) return;
  // A line whose first word holds "password" is walked this session only; the recorder
  // leaves it out of the file.
  if (!FHistoryProfile.empty() && rule.MayKeep(Text))
    if (THistoryRecorder* recorder = HistoryRecorder())
      recorder->AddCommand(FHistoryProfile, say ? "say" : "exec", Text);
}

void TMainForm::DoClearHistoryExecute() {
  const std::string profile = ChosenProfileName();
  if (profile.empty()) {
    Prompt().Notice("Choose a MOD profile first: the history is kept per profile.");
    return;
  }
  if (!Prompt().Confirm("Clear the history of the Say and Execute lines of \"" +
                        QString::fromLatin1(profile) + "\"?"))
    return;
  FSessionCommands.erase(profile);
  if (profile == FHistoryProfile) CommandBar->ClearLines();
  if (THistoryRecorder* recorder = HistoryRecorder()) recorder->ClearCommands(profile);
}
