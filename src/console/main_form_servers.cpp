// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Servers...: the overview of every profile (TServersLink), and the way from one of
// its rows to the main window's connection.
#include <QComboBox>

#include "console/main_form.h"
#include "console/window_history.h"
#include "console/window_link.h"
#include "console/window_servers.h"
#include "history/history_link.h"

// A chosen row: the operator's own choice in the MOD list, then Connect when the console is
// not connected, so that the full console comes up for that server.
void TMainForm::ChooseServer(const std::string& profile) {
  const int index = ModCB->findText(QString::fromLatin1(profile), Qt::MatchExactly);
  if (index < 0) return;
  if (index != ModCB->currentIndex()) {
    ModCB->setCurrentIndex(index);
    Actions->Execute(Actions->DoResetConnection);
  }
  if (!FLink->Reconnect().KeepConnected && !Hlds->Active()) Actions->Execute(Actions->DoConnect);
  FServers->MainLinkChanged();
  raise();
  activateWindow();
}
