// SPDX-License-Identifier: GPL-3.0-or-later
// The window's audit trail and player history: its history recorder on a chosen file with
// its link to the daemon client, the viewer, the watch on recording, and what the history
// has to tell the operator.
#include "console/window_history.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdlib>

#include "console/history_viewer.h"
#include "console/team_database_panel.h"
#include "core/app_error.h"
#include "history/history_forwarder.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "widgets/log_store.h"
#include "widgets/prompt.h"

TWindowHistory::TWindowHistory(const TParts& parts) : FParts(parts) {}

TWindowHistory::~TWindowHistory() = default;

void TWindowHistory::Use(const std::string& file) {
  FHistory.reset();
  FHistoryRecorder = std::make_unique<THistoryRecorder>(file);
  FHistoryRecorder->SetRule(HistoryRule());
  FHistoryRecorderTried = true;
  FHistory = std::make_unique<THistoryLink>(*FParts.Hlds, *FHistoryRecorder);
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
}

void TWindowHistory::KeepNone() {
  FTeamForwarder.reset();
  FHistory.reset();
  FHistoryRecorder.reset();
  // The command history makes no recorder of its own either.
  FHistoryRecorderTried = true;
}

void TWindowHistory::ShowNotice() {
  if (!FHistoryRecorder) return;
  const std::string notice = FHistoryRecorder->TakeNotice();
  if (!notice.empty()) Prompt().Notice(QString::fromLocal8Bit(notice.c_str()));
}

void TWindowHistory::ShowTextLeftBehind() {
  const QStringList left = TLogStore::LeftBehind(TLogStore::SessionFolder());
  if (left.isEmpty()) return;
  Prompt().Notice((left.size() == 1
                       ? QStringLiteral("The text log of a session that ended without closing "
                                        "is kept, as plain text, in ")
                       : QStringLiteral("The text logs of sessions that ended without closing "
                                        "are kept, as plain text, in ")) +
                  QDir::toNativeSeparators(left.join(", ")) + ".");
}

void TWindowHistory::WatchRecording() {
  if (FRecordingWatch) return;
  FRecordingWatch = new QTimer(this);
  connect(FRecordingWatch, &QTimer::timeout, this,
          [this] { RunGuarded([this] { TellRecording(); }); });
  FRecordingWatch->start(1000);
}

void TWindowHistory::TellRecording() {
  if (!FHistoryRecorder) return;
  const QString notice = QString::fromLocal8Bit(FHistoryRecorder->TakeRecordingNotice());
  for (const QString& line : notice.split('\n', Qt::SkipEmptyParts)) emit RecordingNotice(line);
}

void TWindowHistory::ConnectionEnded() {
  if (!FHistory) return;
  FHistory->ConnectionEnded();
}

void TWindowHistory::HandOver() {
  if (FHistory) FHistory->HandOver();
  if (FHistoryRecorder) FHistoryRecorder->Flush();
}

THistoryViewer* TWindowHistory::ShowViewer() {
  if (!FHistoryRecorder) {
    Prompt().Notice("This console keeps no history.");
    return nullptr;
  }
  // What the link and the recorder still hold goes to disk first, so that the viewer
  // shows it.
  HandOver();
  if (!FHistoryViewer) {
    FHistoryViewer = new THistoryViewer(FHistoryRecorder->File(), FParts.Window);
    FHistoryViewer->TeamPanel->OnSaved = [this] { StartTeamForwarding(); };
  } else {
    FHistoryViewer->Refresh();
  }
  FHistoryViewer->show();
  FHistoryViewer->raise();
  FHistoryViewer->activateWindow();
  return FHistoryViewer;
}

void TWindowHistory::ShowPlayer(const TUserInfo& player) {
  if (THistoryViewer* viewer = ShowViewer()) viewer->ShowPlayer(player);
}
