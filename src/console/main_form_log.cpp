// SPDX-License-Identifier: GPL-3.0-or-later
// The server text log: text and status-bar lines of the daemon, the colour rules, the entries
// of the text mode and Save Text and the one clearing sequence of the console (the log's own
// part of these is log_control.*'s).
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "console/log_alerts.h"
#include "console/log_control.h"
#include "console/main_form.h"
#include "console/status_panel.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::HldsText(const std::string& Msg, bool Log, bool Sb) {
  HldsClosedText(Msg, Log, Sb);
  FAlerts->Text(Msg);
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

void TMainForm::DoNoTextExecute() { LogControl->ChooseTextMode(Actions->DoNoText); }

void TMainForm::DoGetTextExecute() { LogControl->ChooseTextMode(Actions->DoGetText); }

void TMainForm::DoChatExecute() { LogControl->ChooseTextMode(Actions->DoChat); }

void TMainForm::DoSaveTextExecute() { LogControl->SaveText(); }

void TMainForm::ClearConsole(TClearOptions Options) {
  const bool clearDisplays = Options.testFlag(TClearOption::ClearDisplays);
  // One clearing question at a time. Its loop goes on, so a connection can be lost (or
  // reopened and lost again) while it is open: that clearing asks nothing, and leaves the log
  // alone for the question that is open, which deals with it once answered.
  const bool questionOpen = LogControl->SaveQuestionOpen();
  // The question belongs to the connection it was asked for: answered after a later one came
  // up, it saves and clears the text from before that one, and leaves the rest to it.
  const std::uint64_t askedFor = FLinkSerial;
  const auto later = [&] { return !SameLink(askedFor) && Hlds->Connected(); };
  if (Options.testFlag(TClearOption::OfferSave)) LogControl->OfferSave(later);
  if (Options.testFlag(TClearOption::ClearProfiles)) {
    ModCB->clear();
    ModCB->setCurrentIndex(-1);
  }
  // (Without a question no loop ran: the connection is the same.)
  if (later()) {
    LogControl->DropEndedText();
    return;
  }
  if (clearDisplays) {
    ClearUserList();
    if (!questionOpen) LogControl->ClearLog();
    CommandBar->ClearEdits();
    FStatusBar->Reset();
    StatusPanel->ResetLeds();
  }
  StatusPanel->ResetLcds(clearDisplays, Config().Border, Config().BackGround, Config().PixelOn,
                         Config().PixelOff);
}
