// SPDX-License-Identifier: GPL-3.0-or-later
// The console's audit trail and player history: the window's history recorder on a chosen
// file with its link to the daemon client, and what the window tells them besides the lines
// the client sends.
#include <QFile>
#include <QTimer>
#include <cstdlib>

#include "console/history_viewer.h"
#include "console/main_form.h"
#include "console/player_list.h"
#include "console/team_database_panel.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::UseHistory(const std::string& file) {
  FHistory.reset();
  FHistoryRecorder = std::make_unique<THistoryRecorder>(file);
  FHistoryRecorder->SetRule(HistoryRule());
  FHistoryRecorderTried = true;
  FHistory = std::make_unique<THistoryLink>(*Hlds, *FHistoryRecorder);
  WatchRecording();
  // For the recording's processor benchmark: the link's share, written once a second.
  const char* report = std::getenv("BRINDLECAST_HISTORY_CPU_FILE");
  if (report && *report && !findChild<QTimer*>("historyCpuReport")) {
    auto* timer = new QTimer(this);
    timer->setObjectName("historyCpuReport");
    connect(timer, &QTimer::timeout, this, [this, path = QString::fromLocal8Bit(report)] {
      QFile f(path);
      if (FHistory && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray::number(static_cast<qlonglong>(FHistory->HandlerCpuNs())));
    });
    timer->start(1000);
  }
  StartTeamForwarding();
  // The box waits for the start-up sequence: the window is there and set up first.
  QTimer::singleShot(0, this, [this] {
    if (Started) ShowHistoryNotice();
  });
}

void TMainForm::KeepNoHistory() {
  FTeamForwarder.reset();
  FHistory.reset();
  FHistoryRecorder.reset();
  // The command history makes no recorder of its own either.
  FHistoryRecorderTried = true;
}

void TMainForm::ShowHistoryNotice() {
  if (!FHistoryRecorder) return;
  const std::string notice = FHistoryRecorder->TakeNotice();
  if (!notice.empty()) Prompt().Notice(QString::fromLocal8Bit(notice.c_str()));
}

void TMainForm::WatchRecording() {
  if (FRecordingWatch) return;
  FRecordingWatch = new QTimer(this);
  connect(FRecordingWatch, &QTimer::timeout, this,
          [this] { RunGuarded([this] { TellRecording(); }); });
  FRecordingWatch->start(1000);
}

void TMainForm::TellRecording() {
  if (!FHistoryRecorder) return;
  const QString notice = QString::fromLocal8Bit(FHistoryRecorder->TakeRecordingNotice());
  for (const QString& line : notice.split('\n', Qt::SkipEmptyParts)) {
    SetStatusPanel(0, line);
    TextMemo->AppendBytes(line.toLatin1().toStdString());
  }
}

void TMainForm::HistoryConnectionEnded() {
  if (!FHistory) return;
  FHistory->ConnectionEnded();
}

THistoryViewer* TMainForm::HistoryViewer() {
  if (!FHistoryRecorder) {
    Prompt().Notice("This console keeps no history.");
    return nullptr;
  }
  // What the link and the recorder still hold goes to disk first, so that the viewer
  // shows it.
  if (FHistory) FHistory->HandOver();
  FHistoryRecorder->Flush();
  if (!FHistoryViewer) {
    FHistoryViewer = new THistoryViewer(FHistoryRecorder->File(), this);
    FHistoryViewer->TeamPanel->OnSaved = [this] { StartTeamForwarding(); };
  } else {
    FHistoryViewer->Refresh();
  }
  FHistoryViewer->show();
  FHistoryViewer->raise();
  FHistoryViewer->activateWindow();
  return FHistoryViewer;
}

void TMainForm::DoHistoryExecute() { HistoryViewer(); }

void TMainForm::DoPlayerHistoryExecute() {
  // The row under the popup, taken before the viewer reads anything.
  const std::optional<TUserInfo> player = PlayerList->SelectedPlayer();
  if (!player) return;
  if (THistoryViewer* viewer = HistoryViewer()) viewer->ShowPlayer(*player);
}
