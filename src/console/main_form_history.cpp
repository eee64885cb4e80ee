// SPDX-License-Identifier: GPL-3.0-or-later
// The command history of the Say and Execute lines: kept per MOD profile and per edit in the
// history file of the data folder, walked with Up and Down and searched with Ctrl+R. The
// window's one history recorder is made here, for every part of the window that records.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "console/main_form.h"
#include "history/history_recorder.h"
#include "history/history_rule.h"
#include "history/history_store.h"
#include "widgets/line_history.h"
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
    const std::string notice = FHistoryRecorder->TakeNotice();
    // Shown once the window is back in its event loop, not in the middle of what asked.
    if (!notice.empty())
      QTimer::singleShot(0, this, [notice] { Prompt().Notice(QString::fromLocal8Bit(notice)); });
  }
  return FHistoryRecorder.get();
}

void TMainForm::SetupCommandHistory() {
  SayHistory = new TLineHistory(SayEdit, SayLabel, this);
  ExecHistory = new TLineHistory(ExecEdit, ExecLabel, this);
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
    FSessionCommands[FHistoryProfile] = {SayHistory->Entries(), ExecHistory->Entries()};
  FHistoryLoaded = true;
  FHistoryProfile = profile;
  if (profile.empty()) {
    SayHistory->Clear();
    ExecHistory->Clear();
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
  SayHistory->SetEntries(it->second.Say);
  ExecHistory->SetEntries(it->second.Exec);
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

void TMainForm::RememberCommand(TLineHistory* history, const char* edit, const std::string& line) {
  // The access string stays out of every history, on disk and in memory.
  const THistoryRule rule = HistoryRule();
  if (rule.HoldsAccess(line)) return;
  history->Add(QString::fromLatin1(line));
  // A line whose first word holds "password" is walked this session only; the recorder
  // leaves it out of the file.
  if (!FHistoryProfile.empty() && rule.MayKeep(line))
    if (THistoryRecorder* recorder = HistoryRecorder())
      recorder->AddCommand(FHistoryProfile, edit, line);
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
  if (profile == FHistoryProfile) {
    SayHistory->Clear();
    ExecHistory->Clear();
  }
  if (THistoryRecorder* recorder = HistoryRecorder()) recorder->ClearCommands(profile);
}
