// SPDX-License-Identifier: GPL-3.0-or-later
// The command history of the Say and Execute lines: kept per MOD profile and per edit in the
// history file of the data folder, walked with Up and Down and searched with Ctrl+R. The
// window's one history recorder is made here, for every part of the window that records.
#include <QTimer>

#include "console/window_history.h"
#include "history/history_recorder.h"
#include "history/history_rule.h"
#include "history/history_store.h"
#include "settings/settings_ops.h"
#include "widgets/prompt.h"

namespace {
QStringList Lines(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) out << QString::fromLatin1(l);
  return out;
}
}  // namespace

THistoryRecorder* TWindowHistory::Recorder() {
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

std::string TWindowHistory::ChosenProfileName() const {
  const TSettings* chosen = FParts.ChosenProfile();
  return chosen ? chosen->ModName : std::string();
}

void TWindowHistory::LoadCommands() {
  TCommandBar& bar = *FParts.CommandBar;
  const std::string profile = ChosenProfileName();
  if (FHistoryLoaded && profile == FHistoryProfile) return;
  if (FHistoryLoaded && !FHistoryProfile.empty())
    FSessionCommands[FHistoryProfile] = {bar.Lines(TCommandBar::TLine::Say),
                                         bar.Lines(TCommandBar::TLine::Exec)};
  FHistoryLoaded = true;
  FHistoryProfile = profile;
  if (profile.empty()) {
    bar.ClearLines();
    return;
  }
  auto it = FSessionCommands.find(profile);
  if (it == FSessionCommands.end()) {
    TSessionCommands lines;
    if (THistoryRecorder* recorder = Recorder()) {
      lines.Say = Lines(recorder->Commands(profile, "say"));
      lines.Exec = Lines(recorder->Commands(profile, "exec"));
    }
    it = FSessionCommands.emplace(profile, std::move(lines)).first;
  }
  bar.SetLines(it->second.Say, it->second.Exec);
}

THistoryRule TWindowHistory::HistoryRule() const {
  THistoryRule rule;
  const TSettings* chosen = FParts.ChosenProfile();
  rule.SetAccess(FParts.Hlds->HLAuth, chosen ? chosen->Auth : "");
  return rule;
}

void TWindowHistory::ApplyRule() {
  if (FHistoryRecorder) FHistoryRecorder->SetRule(HistoryRule());
}

void TWindowHistory::KeepCommand(TCommandBar::TLine Line, const std::string& Text) {
  // A line holding the access string is kept nowhere, on disk or in memory.
  const THistoryRule rule = HistoryRule();
  if (!FParts.CommandBar->Accept(Line, Text, rule)) return;
  // A line whose first word holds "password" is walked this session only; the recorder
  // leaves it out of the file.
  if (!FHistoryProfile.empty() && rule.MayKeep(Text))
    if (THistoryRecorder* recorder = Recorder())
      recorder->AddCommand(FHistoryProfile, Line == TCommandBar::TLine::Say ? "say" : "exec", Text);
}

void TWindowHistory::ClearCommands() {
  const std::string profile = ChosenProfileName();
  if (profile.empty()) {
    Prompt().Notice("Choose a MOD profile first: the history is kept per profile.");
    return;
  }
  if (!Prompt().Confirm("Clear the history of the Say and Execute lines of \"" +
                        QString::fromLatin1(profile) + "\"?"))
    return;
  FSessionCommands.erase(profile);
  if (profile == FHistoryProfile) FParts.CommandBar->ClearLines();
  if (THistoryRecorder* recorder = Recorder()) recorder->ClearCommands(profile);
}
