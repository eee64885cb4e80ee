// The console's audit trail and player history: the window's history recorder on a chosen
// file with its link to the daemon client, and what the window tells them besides the lines
// the client sends.
#include <QTimer>
#include <QTreeWidget>

#include "console/history_viewer.h"
#include "console/main_form.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::UseHistory(const std::string& file) {
  FHistory.reset();
  FHistoryRecorder = std::make_unique<THistoryRecorder>(file);
  FHistoryRecorderTried = true;
  FHistory = std::make_unique<THistoryLink>(*Hlds, *FHistoryRecorder);
  WatchRecording();
  // The box waits for the start-up sequence: the window is there and set up first.
  QTimer::singleShot(0, this, [this] {
    if (Started) ShowHistoryNotice();
  });
}

void TMainForm::KeepNoHistory() {
  FHistory.reset();
  FHistoryRecorder.reset();
  // The command history makes no recorder of its own either.
  FHistoryRecorderTried = true;
}

TUserInfo TMainForm::RowUser(const QTreeWidgetItem* row) {
  auto cell = [&](int c) { return row->text(c).toLatin1().toStdString(); };
  return TUserInfo{cell(0), cell(1), cell(2), cell(3), cell(4), cell(5), cell(6)};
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
  if (!FHistoryViewer)
    FHistoryViewer = new THistoryViewer(FHistoryRecorder->File(), this);
  else
    FHistoryViewer->Refresh();
  FHistoryViewer->show();
  FHistoryViewer->raise();
  FHistoryViewer->activateWindow();
  return FHistoryViewer;
}

void TMainForm::DoHistoryExecute() { HistoryViewer(); }

void TMainForm::DoPlayerHistoryExecute() {
  // The row under the popup, taken before the viewer reads anything.
  if (!SelectedUser) return;
  const TUserInfo player = RowUser(SelectedUser);
  if (THistoryViewer* viewer = HistoryViewer()) viewer->ShowPlayer(player);
}
