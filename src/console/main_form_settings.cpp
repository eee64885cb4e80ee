// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the main window: the start-up and close sequences, the setup, and the entries
// of the font and the window size (their work is the window look's, window_look.*).
#include <QCloseEvent>
#include <QComboBox>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <utility>

#include "console/about_dlg.h"
#include "console/alerts_dlg.h"
#include "console/console_clearing.h"
#include "console/kick_dlg.h"
#include "console/main_form.h"
#include "console/map_dlg.h"
#include "console/password_dlg.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/window_history.h"
#include "console/window_link.h"
#include "console/window_look.h"
#include "console/window_servers.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "macros/macro_dialogs.h"
#include "macros/macro_scripts.h"
#include "settings/console_settings.h"
#include "settings/key_store.h"
#include "settings/mod_dlg.h"
#include "settings/setup_dlg.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

using TReset = TConsoleClearing::TResetOption;

TConfig& TMainForm::Config() { return FSettings->Config(); }

TModSettings& TMainForm::ModSettings() { return FSettings->ModSettings(); }

TAlerts& TMainForm::Alerts() { return FSettings->Alerts(); }

void TMainForm::SetDialogs(const TDialogs& dialogs) {
  Dialogs = dialogs;
  if (TSetupDlg* setup = Dialogs.SetupDlg) {
    setup->OnModChange = [this](TSetupDlg* sender, bool) {
      RunGuarded([this, sender] { SetupModChange(sender->DeletedModIndex()); });
    };
  }
  delete MacroScripts;
  TMacroScriptParts parts;
  parts.Macro1 = Actions->Macro1;
  parts.Macros1 = Actions->Macros1;
  parts.Macros2 = Actions->Macros2;
  parts.Script1 = Actions->Script1;
  parts.Owner = this;
  parts.Hlds = Hlds;
  parts.AddMacroDlg = Dialogs.AddMacroDlg;
  parts.DelMacroDlg = Dialogs.DelMacroDlg;
  parts.AddScriptDlg = Dialogs.AddScriptDlg;
  parts.DelScriptDlg = Dialogs.DelScriptDlg;
  // Macros take the player row selected at the moment they fire.
  parts.CurrentRow = [this]() -> std::optional<TUserInfo> {
    return PlayerList->HighlightedPlayer();
  };
  // The audit keeps which macro (and for whom) or which script sent its lines.
  parts.AroundSend = [this, current = parts.CurrentRow](const char* kind, const std::string& name,
                                                        const std::string& file,
                                                        const std::function<void()>& send) {
    const std::optional<TUserInfo> row =
        std::string(kind) == "macro" ? current() : std::optional<TUserInfo>{};
    THistoryLink::TScope scope(FHistory->Link(), kind, row ? &*row : nullptr, name, file);
    send();
  };
  MacroScripts = new TMacroScripts(*FSettings, parts, this);
}

void TMainForm::CreateDialogs() {
  TDialogs d;
  d.SetupDlg = new TSetupDlg(*FSettings, this);
  d.ModDlg = new TModDlg(this);
  d.SetupDlg->SetModDlg(d.ModDlg);
  d.MapDlg = new TMapDlg(this);
  d.KickDlg = new TKickDlg(this);
  d.AddScriptDlg = new TAddScriptDlg(this);
  d.DelScriptDlg = new TDelScriptDlg(this);
  d.AboutDlg = new TAboutDlg(this);
  d.DelMacroDlg = new TDelMacroDlg(this);
  d.AddMacroDlg = new TAddMacroDlg(this);
  d.PasswordDlg = new TPasswordDlg(this);
  // Beyond the fixed order: the dialogs of the console's own additions.
  d.AlertsDlg = new TAlertsDlg(this);
  SetDialogs(d);
}

void TMainForm::SetupModChange(int DeletedIndex) {
  // The program's own change: the connection stays until the operator or the setup resets it.
  const bool chosen = Profiles->Remove(DeletedIndex);
  // The deletion holds also when the setup is cancelled: the Servers window drops its row now.
  FServers->ProfilesChanged();
  if (!chosen) return;
  // The chosen profile is gone. The setup's reset would connect to a neighbour unasked:
  // nothing is chosen instead, and the deleted profile's connection ends without a
  // reconnection.
  FChosenProfileDeleted = true;
  FLink->Reconnect().KeepConnected = false;
  Hlds->Close();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShowQueued) return;
  FShowQueued = true;
  CentreOnScreen();
  // The sequence may open dialogs: it runs once the window is up.
  QTimer::singleShot(0, this, [this] { RunGuarded([this] { FormShow(); }); });
}

void TMainForm::CentreOnScreen() {
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TMainForm::CloseAskingNothing() {
  FAskNothing = true;
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!FClosed) {
    FClosed = true;
    RunGuarded([this] { FormClose(); });
    // Nothing recorded is lost at a normal close.
    if (Hlds && Hlds->Connected()) FHistory->ConnectionEnded();
    if (FServers) FServers->Closing();
    FHistory->HandOver();
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::FormShow() {
  FStartBegun = true;
  FLink->Reconnect().KeepConnected = false;
  PlayerList->SetFollowing(false);
  FLink->Reconnect().ReconnectTried = false;
  Look->ForgetFontChange();
  Actions->Execute(Actions->DoDisable);
  Clearing->Clear({TConsoleClearing::TClearOption::ClearDisplays,
                   TConsoleClearing::TClearOption::ClearProfiles});
  LoadSettings();
  Look->LoadFontSettings();
  LoadWindowSize(Config());
  Look->ApplyWindowSize(Config().WindowWidth, Config().WindowHeight);
  CentreOnScreen();
  Look->ResetPanes();
  Started = true;
  // Told once the window stands, without holding up the start-up sequence.
  QTimer::singleShot(0, this, [this] {
    FHistory->ShowNotice();
    TWindowHistory::ShowTextLeftBehind();
  });
  if (OnStarted) OnStarted();
}

void TMainForm::LoadSettings() {
  // A tree of another layout is set aside by the check, so the loaders find an empty store.
  CheckVersion();
  // The first open of the store may have found it damaged and set it aside.
  const std::string notice = TKeyStore::TakeStartupNotice();
  if (!notice.empty()) Prompt().Notice(QString::fromLatin1(notice));
  // The macro and script menus and the log's alerts follow what the load tells.
  const TConsoleSettings::TLoaded loaded = FSettings->Load();
  if (loaded.NoProfile || loaded.ColourMissing) {
    // A first run: the operator sets the console up before anything else. Its OK saves every
    // setting, so the stored font is loaded first, or the default would replace it.
    Look->LoadFontSettings();
    if (Dialogs.SetupDlg) {
      Dialogs.SetupDlg->SetFirstSetup(true);
      Actions->Execute(Actions->DoSetup);
    }
    return;
  }
  Clearing->Reset({TReset::ClearDisplays, TReset::RefillProfiles});
}

void TMainForm::FormClose() {
  // A window that never began its start-up has nothing to keep. One whose start-up an error
  // ended still keeps the choice of profile and answers for its size and font.
  if (!FStartBegun) return;
  SaveLastMod(Profiles->ChosenIndex());
  // Told to stop, the program saves only what needs no Yes.
  if (FAskNothing) return;
  Look->OfferSave(Config().WindowWidth, Config().WindowHeight);
}

void TMainForm::DoSetupExecute() {
  TSetupDlg* dlg = Dialogs.SetupDlg;
  if (!dlg) return;
  if (Profiles->ChosenIndex() >= 0) dlg->SetTag(Profiles->ChosenIndex());
  FChosenProfileDeleted = false;
  if (dlg->exec() != QDialog::Accepted) return;
  if (dlg->SetupChanged()) SaveSettings();
  // After the chosen profile was deleted, a list refilled for a new profile chooses nothing
  // either.
  const bool refill = dlg->NewMod() && !FChosenProfileDeleted;
  TConsoleClearing::TResetOptions reset = TReset::OfferSave;
  reset.setFlag(TReset::ClearDisplays, dlg->IpChanged());
  reset.setFlag(TReset::RefillProfiles, refill);
  reset.setFlag(TReset::ResetConnection, !dlg->NewMod());
  Clearing->Reset(reset);
  if (dlg->NewMod() && !refill) Profiles->Fill();
  FServers->ProfilesChanged();
}

void TMainForm::SaveSettings() {
  WriteVersion();
  SaveModSettings(ModSettings());
  FSettings->SaveScripts();
  FSettings->SaveMacros();
  SaveFont(Look->CurrentFont());
  SaveLcdColors(Config());
  SaveDns(Config());
  // Beyond the fixed steps: the log's alerts.
  SaveAlerts(Alerts());
}
