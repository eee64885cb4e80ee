// SPDX-License-Identifier: GPL-3.0-or-later
// The log's text mode, Save Text and the log's part of the clearing.
#include "console/log_control.h"

#include <QAction>
#include <QScopeGuard>
#include <utility>
#include <vector>

#include "console/status_bar.h"
#include "link/hlds.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

// Sends server text to the log and the status panel, remembers the chosen text mode, and saves or
// trims the log. MarkLiveStart records the line and rule counts at which the live part begins;
// OfferSave and DropEndedText use them to tell ended text from live. Whatever empties the log here
// sets both marks back to 0, since the indexes start again.
TLogControl::TLogControl(TParts parts, QObject* parent)
    : QObject(parent), FParts(std::move(parts)) {}

void TLogControl::ShowText(const std::string& text, bool log, bool sb) {
  if (sb) FParts.Status->SetPanel(0, QString::fromLatin1(text));
  // The log keeps the bytes as received.
  if (log) FParts.Memo->AppendBytes(sb ? "SB: " + text : text);
}

void TLogControl::ShowNotice(const std::string& text) {
  FParts.Status->SetPanel(0, QString::fromLatin1(text));
  FParts.Memo->AppendBytes(text);
}

void TLogControl::AddServerColours(const std::string& serverName) {
  TColorMemo& memo = *FParts.Memo;
  memo.AddLineEndRule("<" + QString::fromLatin1(serverName) + ">;red");
  memo.AddLineEndRule("Sys:;blue");
  memo.AddLineEndRule("L ;green");
  memo.AddLineEndRule("SB:;purple");
}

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
  // A mode counts only for the profile it was chosen under, and a choice of NoText gives nullptr,
  // as no choice does.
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

void TLogControl::MarkLiveStart() {
  FLiveTextFrom = FParts.Memo->LineCount();
  FLiveRulesFrom = FParts.Memo->ColorRules().Count();
}

void TLogControl::OfferSave(const std::function<bool()>& later) {
  TColorMemo& memo = *FParts.Memo;
  if (FSaveQuestionOpen || memo.LineCount() == 0 || !FParts.SaveText->isEnabled()) return;
  FSaveQuestionOpen = true;
  // Clears the flag on every way out, an exception from the save included; otherwise no later call
  // could ask again.
  const auto answered = qScopeGuard([this] { FSaveQuestionOpen = false; });
  // SaveText is tested again because it may have been disabled while the question was open.
  // later() is likewise asked only after the answer: with 120 lines and a live start at 100, the
  // save is given 100 when it returns true, else 120.
  if (Prompt().Confirm("Would you like to Save all Text from Server to File ?") &&
      FParts.SaveText->isEnabled())
    SaveLogText(later() ? FLiveTextFrom : memo.LineCount());
}

void TLogControl::ClearLog() {
  FParts.Memo->ClearText();
  FParts.Memo->ClearRules();
  FLiveTextFrom = 0;
  FLiveRulesFrom = 0;
}

void TLogControl::DropEndedText() {
  TColorMemo& memo = *FParts.Memo;
  std::vector<QByteArray> kept;
  for (std::int64_t n = FLiveTextFrom; n < memo.LineCount(); ++n)
    kept.emplace_back(memo.Store().Line(n).toByteArray());
  // This is the memo's own rule set, not a copy, so the live rules must be set aside before Clear.
  TDrawRules& rules = memo.ColorRules();
  std::vector<TColorRule> keptRules;
  for (int k = FLiveRulesFrom; k < rules.Count(); ++k) keptRules.push_back(rules[k]);
  memo.ClearText();
  for (const QByteArray& line : kept) memo.AppendBytes(line);
  rules.Clear();
  for (const TColorRule& rule : keptRules) rules.Add() = rule;
  // The rules were replaced in place through the reference, so the memo is told once the set is
  // complete.
  memo.RulesChanged();
  FLiveTextFrom = 0;
  FLiveRulesFrom = 0;
}
