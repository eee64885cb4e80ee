// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowHistory: the main window's history side. It owns the window's one history recorder
// and its link to the daemon client (the audit trail and the player history), the forwarding
// to the team's database with the status bar's word on it, the history viewer, the watch on
// recording, and the Say and Execute lines walked this session for each MOD profile. The
// window hands it the daemon client, the command bar, the status bar and a way to the chosen
// profile; it tells the window what changes while recording through RecordingNotice.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "console/command_bar.h"
#include "link/hlds.h"

class QLabel;
class QStatusBar;
class QTimer;
class THistoryForwarder;
class THistoryLink;
class THistoryRecorder;
class THistoryRule;
class THistoryViewer;
struct TSettings;

class TWindowHistory : public QObject {
  Q_OBJECT
 public:
  // What the history takes from the window.
  struct TParts {
    QWidget* Window = nullptr;  // the viewer's parent
    THlds* Hlds = nullptr;      // its access string in use is kept in no history
    TCommandBar* CommandBar = nullptr;
    QStatusBar* StatusBar = nullptr;  // where the word on the team database goes
    // The MOD profile chosen now; nullptr while none is.
    std::function<const TSettings*()> ChosenProfile;
  };
  explicit TWindowHistory(const TParts& parts);
  ~TWindowHistory() override;

  // Keeps the audit trail and the player history in this file (see TMainForm::UseHistory).
  void Use(const std::string& file);
  // Keeps no history file at all for this run.
  void KeepNone();
  // Forwards the history to the team's database when one is set, anew after each save in the
  // viewer's tab.
  void StartTeamForwarding();
  THistoryForwarder* TeamForwarder() const { return FTeamForwarder.get(); }

  // The one history recorder, made on first use in the data folder; nullptr only when it
  // could not be made or no history is kept. What it has to tell the operator at the start
  // (a damaged file set aside) is shown once.
  THistoryRecorder* Recorder();
  // The link to the daemon client; nullptr until a history file is in use.
  THistoryLink* Link() const { return FHistory.get(); }

  // The viewer, made at its first use and shown with what is held written first; nothing
  // (and the operator told so) without a history.
  THistoryViewer* ShowViewer();
  // The viewer on that player's history.
  void ShowPlayer(const TUserInfo& player);
  // What the history has to tell the operator, once, in a box.
  void ShowNotice();
  // Tells where the text log of a session that ended without closing lies, once.
  static void ShowTextLeftBehind();

  // The connection ended or the program closes: open sessions end, the queue is written.
  void ConnectionEnded();
  // What the link and the recorder still hold goes to disk.
  void HandOver();

  // The chosen MOD profile's lines into the command bar, from this session or else from the
  // history file.
  void LoadCommands();
  // A line the window sent from the command bar: it becomes walkable at once and is kept on
  // disk when it may be.
  void KeepCommand(TCommandBar::TLine Line, const std::string& Text);
  // Hands the recorder what it may keep (at each connect).
  void ApplyRule();
  // Options > Clear History: the chosen profile's lines go, after the operator's Yes.
  void ClearCommands();

 signals:
  // A line on what changed while recording (it stopped on a full disk, it resumed).
  void RecordingNotice(const QString& line);

 private:
  friend class TWindowHistoryAccess;  // the tests' way in (tests/common/window_history_access.h)

  // What the histories may keep: nothing holding the access string in use or the chosen
  // profile's stored one.
  THistoryRule HistoryRule() const;
  std::string ChosenProfileName() const;
  // What changes while recording is looked for every second.
  void WatchRecording();
  void TellRecording();

  TParts FParts;
  std::unique_ptr<THistoryRecorder> FHistoryRecorder;
  std::unique_ptr<THistoryForwarder> FTeamForwarder;
  std::unique_ptr<THistoryLink> FHistory;
  QLabel* TeamStatus = nullptr;  // the status bar's word on the team database
  bool FHistoryRecorderTried = false;
  THistoryViewer* FHistoryViewer = nullptr;
  QTimer* FRecordingWatch = nullptr;
  // The lines of each profile walked this session (also those never kept on disk).
  struct TSessionCommands {
    QStringList Say, Exec;
  };
  std::map<std::string, TSessionCommands> FSessionCommands;
  std::string FHistoryProfile;
  bool FHistoryLoaded = false;
};
