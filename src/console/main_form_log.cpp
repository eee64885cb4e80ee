// SPDX-License-Identifier: GPL-3.0-or-later
// The server text log: text and status-bar lines of the daemon, the colour rules, the text
// mode, Save Text and the one clearing sequence of the console.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTreeWidget>

#include "console/main_form.h"
#include "console/status_panel.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::HldsText(const std::string& Msg, bool Log, bool Sb) {
  HldsClosedText(Msg, Log, Sb);
  AlertText(Msg);
}

void TMainForm::HldsClosedText(const std::string& Msg, bool Log, bool Sb) {
  if (Sb) SetStatusPanel(0, QString::fromLatin1(Msg));
  // The log keeps the bytes as received.
  if (Log) TextMemo->AppendBytes(Sb ? "SB: " + Msg : Msg);
}

void TMainForm::HldsNotice(const std::string& Msg) {
  SetStatusPanel(0, QString::fromLatin1(Msg));
  TextMemo->AppendBytes(Msg);
}

void TMainForm::InstallColorRules(const TServer& Server) {
  TextMemo->AddLineEndRule("<" + QString::fromLatin1(Server.ServerName) + ">;red");
  TextMemo->AddLineEndRule("Sys:;blue");
  TextMemo->AddLineEndRule("L ;green");
  TextMemo->AddLineEndRule("SB:;purple");
}

void TMainForm::SetTextModeChecks(QAction* checked) {
  for (QAction* a : {DoNoText, DoGetText, DoChat}) a->setChecked(a == checked);
}

void TMainForm::ChooseTextMode(QAction* mode, TTextMode daemonMode) {
  SetTextModeChecks(mode);
  FChosenTextMode = mode;
  FTextModeProfile = ChosenProfileName();
  Hlds->SetTextMode(daemonMode);
}

void TMainForm::DoNoTextExecute() { ChooseTextMode(DoNoText, tmNoText); }

void TMainForm::DoGetTextExecute() { ChooseTextMode(DoGetText, tmText); }

void TMainForm::DoChatExecute() { ChooseTextMode(DoChat, tmChat); }

void TMainForm::DoSaveTextExecute() { SaveLogText(TextMemo->LineCount()); }

void TMainForm::SaveLogText(std::int64_t lines) {
  const QString file = Prompt().SaveFileName(".log", "Log File|*.log|All Files|*.*");
  if (file.isEmpty()) return;
  // Lines end in CR LF and keep the bytes as received; a failure raises "Cannot create file".
  TextMemo->SaveToFile(file, lines);
}

void TMainForm::ClearConsole(TClearOptions Options) {
  const bool clearDisplays = Options.testFlag(TClearOption::ClearDisplays);
  // One clearing question at a time. Its loop goes on, so a connection can be lost (or
  // reopened and lost again) while it is open: that clearing asks nothing, and leaves the log
  // alone for the question that is open, which deals with it once answered.
  const bool questionOpen = FSaveQuestionOpen;
  // The question belongs to the connection it was asked for: answered after a later one came
  // up, it saves and clears the text from before that one, and leaves the rest to it.
  const std::uint64_t askedFor = FLinkSerial;
  const auto later = [&] { return !SameLink(askedFor) && Hlds->Connected(); };
  // No question while Save Text is disabled: a Yes could not save anything.
  if (!questionOpen && Options.testFlag(TClearOption::OfferSave) && TextMemo->LineCount() > 0 &&
      DoSaveText->isEnabled()) {
    FSaveQuestionOpen = true;
    const auto answered = qScopeGuard([this] { FSaveQuestionOpen = false; });
    if (Prompt().Confirm("Would you like to Save all Text from Server to File ?") &&
        DoSaveText->isEnabled())
      SaveLogText(later() ? FLiveTextFrom : TextMemo->LineCount());
  }
  if (Options.testFlag(TClearOption::ClearProfiles)) {
    ModCB->clear();
    ModCB->setCurrentIndex(-1);
  }
  // (Without a question no loop ran: the connection is the same.)
  if (later()) {
    DropEndedText();
    return;
  }
  if (clearDisplays) {
    ClearUserList();
    if (!questionOpen) {
      TextMemo->ClearText();
      TextMemo->ClearRules();
      FLiveTextFrom = 0;
      FLiveRulesFrom = 0;
    }
    CommandBar->ClearEdits();
    ResetStatusBar();
    StatusPanel->ResetLeds();
  }
  StatusPanel->ResetLcds(clearDisplays, Config().Border, Config().BackGround, Config().PixelOn,
                         Config().PixelOff);
}

void TMainForm::DropEndedText() {
  std::vector<QByteArray> kept;
  for (std::int64_t n = FLiveTextFrom; n < TextMemo->LineCount(); ++n)
    kept.emplace_back(TextMemo->Store().Line(n).toByteArray());
  TDrawRules& rules = TextMemo->ColorRules();
  std::vector<TColorRule> keptRules;
  for (int k = FLiveRulesFrom; k < rules.Count(); ++k) keptRules.push_back(rules[k]);
  TextMemo->ClearText();
  for (const QByteArray& line : kept) TextMemo->AppendBytes(line);
  rules.Clear();
  for (const TColorRule& rule : keptRules) rules.Add() = rule;
  TextMemo->RulesChanged();
  FLiveTextFrom = 0;
  FLiveRulesFrom = 0;
}
