// SPDX-License-Identifier: GPL-3.0-or-later
// TLogControl: the server text log's side of the window: the daemon's text into the log and
// onto status panel 0, the colour rules of a server; the text mode the daemon sends (No Text, Get
// Text, Chat), remembered for the profile it was chosen for, Save Text, which writes the log's
// lines to a file of his choice, and the log's part of the clearing: its question, and which lines
// belong to the connection that came up last.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class TColorMemo;
class THlds;
class TStatusBar;

class TLogControl : public QObject {
  Q_OBJECT
 public:
  struct TParts {
    TColorMemo* Memo = nullptr;
    THlds* Hlds = nullptr;
    // The text mode entries, checked by the mode in force.
    QAction* NoText = nullptr;
    QAction* GetText = nullptr;
    QAction* Chat = nullptr;
    // File > Save Text: no question to save while it is disabled.
    QAction* SaveText = nullptr;
    // The name of the profile chosen in the MOD list.
    std::function<std::string()> ChosenProfile;
    // Status panel 0 takes the daemon's status-bar lines and the notices.
    TStatusBar* Status = nullptr;
  };
  explicit TLogControl(TParts parts, QObject* parent = nullptr);

  // A text of the daemon: into the log (as received, "SB: " before a status-bar line) when
  // log is set, and onto status panel 0 when sb is.
  void ShowText(const std::string& text, bool log, bool sb);
  // A notice of the console (a line too long to keep was dropped, the recording failed): on
  // status panel 0 and in the log.
  void ShowNotice(const std::string& text);
  // The colour rules of the lines of a server of that name (its INIT).
  void AddServerColours(const std::string& serverName);

  // The operator chose a text mode (the entry of that mode): it is checked, asked of the
  // daemon and remembered for the chosen profile.
  void ChooseTextMode(QAction* mode);
  // Checks the entry of the mode in force without telling the daemon; nullptr checks none.
  void SetTextModeChecks(QAction* checked);
  // The entry to choose again when the console opens a connection for the profile the last
  // choice was made for, unless that was No Text; nullptr otherwise.
  QAction* TextModeToRestore() const;
  // A session of the operator's own (Connect, Disconnect) starts again in No Text.
  void ForgetTextMode() { FChosenTextMode = nullptr; }

  // File > Save Text: every line of the log.
  void SaveText();
  // Writes the first lines of the log to a file the operator chooses; Cancel writes nothing.
  void SaveLogText(std::int64_t lines);

  // A connection came up: the log's text and colour rules from here on are its own.
  void MarkLiveStart();
  // Where the text of the connection that came up last begins.
  std::int64_t LiveTextFrom() const { return FLiveTextFrom; }
  // The clearing question "Would you like to Save all Text ...", or the save it led to, is
  // under way.
  bool SaveQuestionOpen() const { return FSaveQuestionOpen; }
  // Asks the clearing question, one at a time and only with text to save and Save Text
  // enabled. A Yes saves every line, or only those from before the connection that came up
  // later when later() says so at the answer.
  void OfferSave(const std::function<bool()>& later);
  // Empties the log and its colour rules.
  void ClearLog();
  // The clearing question was answered after a later connection came up: only the text and
  // colour rules from before that connection go.
  void DropEndedText();

 private:
  TParts FParts;
  // The text mode the operator chose last, and for which profile: a connection that the
  // console opens again for that profile asks the daemon for it again.
  QAction* FChosenTextMode = nullptr;
  std::string FTextModeProfile;
  bool FSaveQuestionOpen = false;
  // Where the text log and its colour rules of the connection that came up last begin.
  std::int64_t FLiveTextFrom = 0;
  int FLiveRulesFrom = 0;
};
