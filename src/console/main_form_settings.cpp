// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and appearance of the main window: the start-up and close sequences, the font of
// the text log and player list, the window size and the split between list and log.
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <utility>

#include "console/about_dlg.h"
#include "console/alerts_dlg.h"
#include "console/kick_dlg.h"
#include "console/main_form.h"
#include "console/map_dlg.h"
#include "console/password_dlg.h"
#include "console/player_list.h"
#include "console/window_history.h"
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
#include "widgets/tcolor.h"

TConfig& TMainForm::Config() { return FSettings->Config(); }

TModSettings& TMainForm::ModSettings() { return FSettings->ModSettings(); }

const TModSettings& TMainForm::ModSettings() const {
  return std::as_const(*FSettings).ModSettings();
}

void TMainForm::SetDialogs(const TDialogs& dialogs) {
  Dialogs = dialogs;
  if (TSetupDlg* setup = Dialogs.SetupDlg) {
    setup->OnModChange = [this](TSetupDlg* sender, bool) {
      RunGuarded([this, sender] { SetupModChange(sender->DeletedModIndex()); });
    };
  }
  delete MacroScripts;
  TMacroScriptParts parts;
  parts.Macro1 = Macro1;
  parts.Macros1 = Macros1;
  parts.Macros2 = Macros2;
  parts.Script1 = Script1;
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
  if (DeletedIndex < 0 || DeletedIndex >= ModCB->count()) return;
  const bool chosen = DeletedIndex == ModCB->currentIndex();
  // The program's own change: the connection stays until the operator or the setup resets it.
  ModCB->removeItem(DeletedIndex);
  if (!chosen) return;
  // The chosen profile is gone. The list would choose its neighbour on its own, and the
  // setup's reset would then connect to that one unasked: nothing is chosen instead, and the
  // deleted profile's connection ends without a reconnection.
  ModCB->setCurrentIndex(-1);
  FChosenProfileDeleted = true;
  FReconnect.KeepConnected = false;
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
    if (FServersWindow) ServersClosing();
    FHistory->HandOver();
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::FormShow() {
  FStartBegun = true;
  FReconnect.KeepConnected = false;
  PlayerList->SetFollowing(false);
  FReconnect.ReconnectTried = false;
  FFontChanged = false;
  Execute(DoDisable);
  ClearConsole({TClearOption::ClearDisplays, TClearOption::ClearProfiles});
  LoadSettings();
  LoadFontSettings();
  LoadWindowSize(Config());
  ApplyWindowSize(Config().WindowWidth, Config().WindowHeight);
  CentreOnScreen();
  // The player list starts at its designed height; the text log takes the rest.
  const QList<int> sizes = Splitter->sizes();
  if (sizes.size() == 2)
    Splitter->setSizes({kListDesignHeight, std::max(0, sizes[0] + sizes[1] - kListDesignHeight)});
  ListPanelResize();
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
    LoadFontSettings();
    if (Dialogs.SetupDlg) {
      Dialogs.SetupDlg->SetFirstSetup(true);
      Execute(DoSetup);
    }
    return;
  }
  ResetConsole({TResetOption::ClearDisplays, TResetOption::RefillProfiles});
}

void TMainForm::FormClose() {
  // A window that never began its start-up has nothing to keep. One whose start-up an error
  // ended still keeps the choice of profile and answers for its size and font.
  if (!FStartBegun) return;
  SaveLastMod(ModCB->currentIndex());
  // Told to stop, the program saves only what needs no Yes.
  if (FAskNothing) return;
  if (FFontChanged && Prompt().Confirm("Would you like to Save new Font ?"))
    SaveFont(CurrentFont());
  if (height() != Config().WindowHeight || width() != Config().WindowWidth) {
    if (Prompt().Confirm("Would you like to Save new Window Size ?"))
      SaveWindowSize(width(), height());
  }
}

void TMainForm::DoSetupExecute() {
  TSetupDlg* dlg = Dialogs.SetupDlg;
  if (!dlg) return;
  if (ModCB->currentIndex() >= 0) dlg->SetTag(ModCB->currentIndex());
  FChosenProfileDeleted = false;
  if (dlg->exec() != QDialog::Accepted) return;
  if (dlg->SetupChanged()) SaveSettings();
  // After the chosen profile was deleted, a list refilled for a new profile chooses nothing
  // either.
  const bool refill = dlg->NewMod() && !FChosenProfileDeleted;
  TResetOptions reset = TResetOption::OfferSave;
  reset.setFlag(TResetOption::ClearDisplays, dlg->IpChanged());
  reset.setFlag(TResetOption::RefillProfiles, refill);
  reset.setFlag(TResetOption::ResetConnection, !dlg->NewMod());
  ResetConsole(reset);
  if (dlg->NewMod() && !refill) FillProfiles();
  ServersProfilesChanged();
}

void TMainForm::SaveSettings() {
  WriteVersion();
  SaveModSettings(ModSettings());
  FSettings->SaveScripts();
  FSettings->SaveMacros();
  SaveFont(CurrentFont());
  SaveLcdColors(Config());
  SaveDns(Config());
  // Beyond the fixed steps: the log's alerts.
  SaveAlerts(Alerts());
}

// --- font ---------------------------------------------------------------------------------

namespace {
// The typeface the stored default names is rarely installed: a sans face of about its width
// stands in for it, the desktop's own sans face when none of these is there.
void SubstituteMissingFace(const QString& family) {
  if (QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty()) return;
  QStringList stand;
  for (const char* face :
       {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "Helvetica", "Arial"})
    if (QFontDatabase::hasFamily(face)) stand << face;
  stand << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont::insertSubstitutions(family, stand);
}
}  // namespace

TFontSettings TMainForm::DefaultFont(int ppi) {
  TFontSettings f;
  const int points = f.Size();
  f.ppi = ppi;
  f.SetSize(points);
  return f;
}

QFont TMainForm::FontFromSettings(const TFontSettings& Font) {
  const QString family = QString::fromLatin1(Font.Name);
  SubstituteMissingFace(family);
  QFont f(family);
  // A negative height is the character height in pixels; a positive one is the height of
  // the whole cell, leading included, so the character height is scaled down to fit it.
  if (Font.Height < 0) {
    f.setPixelSize(-Font.Height);
  } else if (Font.Height > 0) {
    f.setPixelSize(Font.Height);
    const int cell = QFontMetrics(f).height();
    if (cell > Font.Height)
      f.setPixelSize(
          std::max(1, static_cast<int>(std::lround(double(Font.Height) * Font.Height / cell))));
  }
  if (Font.Pitch == 2) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  } else if (Font.Pitch == 1) {
    f.setFixedPitch(false);
  }
  f.setBold(Font.fsBold);
  f.setItalic(Font.fsItalic);
  f.setUnderline(Font.fsUnderline);
  f.setStrikeOut(Font.fsStrikeOut);
  return f;
}

TFontSettings TMainForm::SettingsFromFont(const QFont& Font, const TFontSettings& Base, int ppi) {
  TFontSettings s = Base;  // character set and colour have no counterpart in QFont
  s.Name = Font.family().toLatin1().toStdString();
  s.ppi = ppi > 0 ? ppi : 96;
  if (Font.pixelSize() > 0)
    s.Height = -Font.pixelSize();
  else
    s.Height = -static_cast<int>(std::lround(Font.pointSizeF() * s.ppi / 72.0));
  // The face as the desktop matched it decides the pitch: the font dialog hands its faces
  // over without asking for one.
  if (QFontInfo(Font).fixedPitch() || Font.fixedPitch())
    s.Pitch = 2;
  else if (Base.Pitch == 2)
    s.Pitch = 1;
  else
    s.Pitch = Base.Pitch;
  s.fsBold = Font.bold();
  s.fsItalic = Font.italic();
  s.fsUnderline = Font.underline();
  s.fsStrikeOut = Font.strikeOut();
  return s;
}

void TMainForm::LoadFontSettings() {
  TFontSettings font = FFont;
  LoadFont(font);
  ApplyFont(font);
}

void TMainForm::ApplyFont(const TFontSettings& Font) {
  FFont = Font;
  const QFont f = FontFromSettings(Font);
  for (QWidget* w : {static_cast<QWidget*>(TextMemo), static_cast<QWidget*>(PlayerList->View())}) {
    w->setFont(f);
    QPalette p = w->palette();
    const QColor c = TColorToQColor(Font.Color);
    p.setColor(QPalette::Text, c.isValid() ? c : QGuiApplication::palette().color(QPalette::Text));
    w->setPalette(p);
    w->update();
  }
}

TFontSettings TMainForm::CurrentFont() const { return FFont; }

void TMainForm::DoSelectFontExecute() {
  const std::optional<QFont> chosen = Prompt().ChooseFont(FontFromSettings(FFont));
  if (!chosen) return;
  FFontChanged = true;
  ApplyFont(SettingsFromFont(*chosen, FFont, FFont.ppi));
}

// --- window size and panes ------------------------------------------------------------------

void TMainForm::ApplyWindowSize(int Width, int Height) {
  resize(Width, height());
  resize(width(), Height);
  SplitterMinSize = ListPanel->contentsRect().height() / 4;
}

void TMainForm::DoResetSizeExecute() { resize(kDesignWidth, kDesignHeight); }

TPaneLayout TMainForm::PaneLayout(int ClientHeight, int ListHeight, int SplitterHeight) {
  TPaneLayout out;
  out.MinPane = ClientHeight / 4;
  out.ListHeight = ListHeight;
  if (out.ListHeight < out.MinPane) out.ListHeight = out.MinPane;
  const int memoHeight = ClientHeight - SplitterHeight - out.ListHeight;
  if (memoHeight < out.MinPane) out.ListHeight = 3 * out.MinPane;
  return out;
}

void TMainForm::ListPanelResize() {
  if (!Splitter || !ListPanel) return;
  const int client = ListPanel->contentsRect().height();
  const QList<int> sizes = Splitter->sizes();
  if (client <= 0 || sizes.size() != 2) return;
  const TPaneLayout layout = PaneLayout(client, sizes[0], Splitter->handleWidth());
  SplitterMinSize = layout.MinPane;
  if (layout.ListHeight != sizes[0]) {
    const int total = sizes[0] + sizes[1];
    Splitter->setSizes({layout.ListHeight, std::max(0, total - layout.ListHeight)});
  }
}

void TMainForm::EnforceSplitterMin() {
  // Dragging the splitter stops a quarter of the list panel short of either edge.
  const QList<int> sizes = Splitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total < 2 * SplitterMinSize) return;
  int list = std::clamp(sizes[0], SplitterMinSize, total - SplitterMinSize);
  if (list != sizes[0]) Splitter->setSizes({list, total - list});
}
