// SPDX-License-Identifier: GPL-3.0-or-later
// The server text log: text and status-bar lines of the daemon, the colour rules, the text
// mode, Save Text and the one clearing sequence of the console.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTreeWidget>

#include "console/main_form.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::HldsText(const std::string& Msg, bool Log, bool Sb) {
  if (Sb) SetStatusPanel(0, QString::fromLatin1(Msg));
  // The log keeps the bytes as received.
  if (Log) TextMemo->AppendBytes(Sb ? "SB: " + Msg : Msg);
  AlertText(Msg);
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

void TMainForm::DoNoTextExecute() {
  SetTextModeChecks(DoNoText);
  Hlds->SetTextMode(tmNoText);
}

void TMainForm::DoGetTextExecute() {
  SetTextModeChecks(DoGetText);
  Hlds->SetTextMode(tmText);
}

void TMainForm::DoChatExecute() {
  SetTextModeChecks(DoChat);
  Hlds->SetTextMode(tmChat);
}

void TMainForm::DoSaveTextExecute() {
  const QString file = Prompt().SaveFileName(".log", "Log File|*.log|All Files|*.*");
  if (file.isEmpty()) return;
  // Lines end in CR LF and keep the bytes as received; a failure raises "Cannot create file".
  TextMemo->SaveToFile(file);
}

void TMainForm::ClearConsole(TClearOptions Options) {
  const bool clearDisplays = Options.testFlag(TClearOption::ClearDisplays);
  // One clearing question at a time. Its loop goes on, so a connection can be lost (or
  // reopened and lost again) while it is open: that clearing asks nothing, and leaves the log
  // alone for the question that is open, which the clearing after its answer empties.
  const bool questionOpen = FSaveQuestionOpen;
  // No question while Save Text is disabled: a Yes could not save anything.
  if (!questionOpen && Options.testFlag(TClearOption::OfferSave) && TextMemo->LineCount() > 0 &&
      DoSaveText->isEnabled()) {
    FSaveQuestionOpen = true;
    const auto answered = qScopeGuard([this] { FSaveQuestionOpen = false; });
    if (Prompt().Confirm("Would you like to Save all Text from Server to File ?"))
      Execute(DoSaveText);
  }
  if (Options.testFlag(TClearOption::ClearProfiles)) {
    ModCB->clear();
    ModCB->setCurrentIndex(-1);
  }
  if (clearDisplays) {
    ClearUserList();
    if (!questionOpen) {
      TextMemo->ClearText();
      TextMemo->ClearRules();
    }
    SayEdit->clear();
    ExecEdit->clear();
    ResetStatusBar();
    ResetLeds();
  }
  ResetLcds(clearDisplays);
}
