// SPDX-License-Identifier: GPL-3.0-or-later
// The console's history forwarded to the team's database (Options > History..., "Team
// database"), and the status bar's word on it: once when the database is lost, once when it
// is back.
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "console/window_history.h"
#include "history/history_forwarder.h"
#include "history/history_recorder.h"
#include "settings/core/team_password.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

void TWindowHistory::StartTeamForwarding() {
  FTeamForwarder.reset();
  if (TeamStatus) TeamStatus->clear();
  if (!FHistoryRecorder) return;
  const TTeamSettings team = LoadTeamSettings();
  if (team.ConnInfo.empty()) {
    // The history stays in the file alone, as ever; nothing waits for a database.
    THistoryForwarding::Forget(FHistoryRecorder->File());
    return;
  }
  if (!TeamStatus) {
    TeamStatus = new QLabel(FParts.StatusBar);
    TeamStatus->setObjectName("TeamStatus");
    TeamStatus->setTextFormat(Qt::PlainText);
    FParts.StatusBar->addPermanentWidget(TeamStatus, 1);
    auto* timer = new QTimer(this);
    timer->setObjectName("teamNotice");
    connect(timer, &QTimer::timeout, this, [this] {
      if (!FTeamForwarder) return;
      const std::string notice = FTeamForwarder->TakeNotice();
      if (notice.empty()) return;
      TeamStatus->setText(QString::fromLatin1(notice));
      TeamStatus->setToolTip(TeamStatus->text());
    });
    timer->start(250);
  }
  std::string password;
  try {
    password = ReadTeamPassword();
  } catch (const EKeyStoreError& e) {
    TeamStatus->setText(QString("The team database's password cannot be read: ") + e.what());
  }
  FTeamForwarder = std::make_unique<THistoryForwarder>(
      FHistoryRecorder->File(), TTeamDatabase{team.ConnInfo, password, team.Operator});
}
