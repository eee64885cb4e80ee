// SPDX-License-Identifier: GPL-3.0-or-later
// The log's text mode and Save Text.
#include "console/log_control.h"

#include <QAction>
#include <utility>

#include "link/hlds.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

TLogControl::TLogControl(TParts parts, QObject* parent)
    : QObject(parent), FParts(std::move(parts)) {}

void TLogControl::SetTextModeChecks(QAction* checked) {
  for (QAction* a : {FParts.NoText, FParts.GetText, FParts.Chat}) a->setChecked(a == checked);
}

void TLogControl::ChooseTextMode(QAction* mode) {
  const TTextMode daemonMode =
      mode == FParts.Chat ? tmChat : (mode == FParts.GetText ? tmText : tmNoText);
  SetTextModeChecks(mode);
  FChosenTextMode = mode;
  FTextModeProfile = FParts.ChosenProfile();
  FParts.Hlds->SetTextMode(daemonMode);
}

QAction* TLogControl::TextModeToRestore() const {
  if (FChosenTextMode && FChosenTextMode != FParts.NoText &&
      FTextModeProfile == FParts.ChosenProfile())
    return FChosenTextMode;
  return nullptr;
}

void TLogControl::SaveText() { SaveLogText(FParts.Memo->LineCount()); }

void TLogControl::SaveLogText(std::int64_t lines) {
  const QString file = Prompt().SaveFileName(".log", "Log File|*.log|All Files|*.*");
  if (file.isEmpty()) return;
  // Lines end in CR LF and keep the bytes as received; a failure raises "Cannot create file".
  FParts.Memo->SaveToFile(file, lines);
}
