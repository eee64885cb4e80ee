// Options > Servers...: the overview of every profile, and the way from one of its rows to
// the main window's connection.
#include <QAction>
#include <QComboBox>

#include "console/main_form.h"
#include "console/servers_window.h"

TServersWindow* TMainForm::ServersWindow() {
  if (FServersWindow) return FServersWindow;
  FServersWindow = new TServersWindow(this);
  FServersWindow->OnChoose = [this](const std::string& profile) { ChooseServer(profile); };
  FServersWindow->OnRefreshMain = [this] { ServersMainLink(); };
  return FServersWindow;
}

void TMainForm::DoServersExecute() { ServersWindow()->Open(ModSettings()); }

// The main window's own connection is shown from its own daemon client, not watched twice.
void TMainForm::ServersMainLink() {
  if (!FServersWindow) return;
  const int index = ModCB->currentIndex();
  const bool serving = Hlds->Active() && index >= 0 && index < int(ModSettings().size());
  FServersWindow->Model()->SetMainLink(serving ? ModSettings()[std::size_t(index)].ModName : "",
                                       serving ? Hlds : nullptr);
}

// A chosen row: the operator's own choice in the MOD list, then Connect when the console is
// not connected, so that the full console comes up for that server.
void TMainForm::ChooseServer(const std::string& profile) {
  const int index = ModCB->findText(QString::fromLatin1(profile), Qt::MatchExactly);
  if (index < 0) return;
  if (index != ModCB->currentIndex()) {
    ModCB->setCurrentIndex(index);
    Execute(DoResetConnection);
  }
  if (!KeepConnected && !Hlds->Active()) Execute(DoConnect);
  ServersMainLink();
  raise();
  activateWindow();
}

void TMainForm::ServersProfilesChanged() {
  if (!FServersWindow) return;
  FServersWindow->Model()->SetProfiles(ModSettings());
  ServersMainLink();
}
