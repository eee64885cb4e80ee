// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/setup_dlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_error.h"
#include "core/ascii.h"
#include "settings/dialog_placement.h"
#include "settings/mod_dlg.h"
#include "settings/tab_control.h"
#include "widgets/access_keys.h"
#include "widgets/color_combo.h"
#include "widgets/lcd_label.h"
#include "widgets/prompt.h"
#include "widgets/star_echo.h"
#include "widgets/tcolor.h"

namespace {
using core::SameText;

const char* const kHintWithFields =
    "Press \"New MOD\" to get a new Tab whith empty Fields for a new MOD";
const char* const kButtonHintWithFields =
    "Press this Button to get a new Tab whith empty Fields for a new MOD";
const char* const kHintNoFields = "Press \"New MOD\" to get a Tab for a new MOD";
const char* const kButtonHintNoFields = "Press this Button to get a Tab for a new MOD";

template <class T>
T* Named(T* widget, const char* name) {
  // Returning the pointer with its own type lets a control be made, named and assigned to its
  // typed member in one expression.
  widget->setObjectName(name);
  return widget;
}

// The buddy gives the label's access key its target: "Por&t:" shows as "Port:" with the t
// underlined, and Alt+T moves the focus to PortEdit. Plain text keeps the caption from being read
// as markup. The label has no parent here; the layout it is added to gives it one.
QLabel* LabelFor(QWidget* buddy, const char* text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  return label;
}

// Settings are held as bytes and shown as Latin-1, one character for each byte, so whatever is
// loaded comes back unchanged through Bytes. A typed character above U+00FF has no Latin-1 byte
// and does not survive the way back.
QString Shown(const std::string& bytes) { return QString::fromLatin1(bytes); }
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
}  // namespace

// Builds and wires the controls but loads no settings: the edits stay empty until showEvent runs
// FormShow. A dialog given as modDlg is only referred to; the one made here has this dialog as its
// parent and goes with it.
TSetupDlg::TSetupDlg(TConsoleSettings& settings, QWidget* parent, TModDlg* modDlg)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      FSettings(settings),
      ModDlg(modDlg ? modDlg : new TModDlg(this)) {
  setObjectName("SetupDlg");
  setWindowTitle("Setup");

  TabControl = Named(new TTabControl, "TabControl");
  TabControl->setMinimumWidth(300);  // room for a row of several profiles
  TabControl->setAccessibleName("Profiles");

  ServerEdit = Named(new QLineEdit, "ServerEdit");
  PortEdit = Named(new QLineEdit, "PortEdit");
  AuthEdit = Named(new QLineEdit, "AuthEdit");
  EchoStars(AuthEdit);
  SavePwCB = Named(new QCheckBox("Save Password"), "SavePwCB");
  SettingsGB = Named(new QGroupBox("User information"), "SettingsGB");
  auto* user = new QFormLayout(SettingsGB);
  user->addRow(LabelFor(ServerEdit, "Server:"), ServerEdit);
  user->addRow(LabelFor(PortEdit, "Por&t:"), PortEdit);
  user->addRow(LabelFor(AuthEdit, "Auth:"), AuthEdit);
  user->addRow(SavePwCB);
  KeepReconnectCB = Named(new QCheckBox("Keep reconnecting"), "KeepReconnectCB");
  KeepReconnectCB->setToolTip(
      "After a lost connection or a failed attempt, try again after 2, 4, 8, ... up to 60 seconds");
  user->addRow(KeepReconnectCB);

  // Hidden while there is no tab, but the page keeps its room: the dialog does not change
  // its size with the number of profiles.
  QSizePolicy keepRoom = SettingsGB->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  SettingsGB->setSizePolicy(keepRoom);
  // The layout sits on the tab control itself, so all tabs share this one group of edits. Changing
  // the tab swaps the values in them, not the page. The contents margins that the control sets
  // keep the group below its rows of tabs.
  auto* page = new QVBoxLayout(TabControl);
  page->addWidget(SettingsGB);
  page->addStretch();

  LCDTest = Named(new TLCDLabel, "LCDTest");
  LCDTest->SetNoOfChars(8);
  LCDTest->SetPixelSize(2);
  LCDTest->SetPixelSpacing(1);
  LCDTest->SetCharSpacing(2);
  LCDTest->SetLineSpacing(2);
  LCDTest->SetBorderSpace(5);
  LCDTest->SetCaption("LCDTest");
  BorderCB = Named(new TColorCombo, "BorderCB");
  BackGroundCB = Named(new TColorCombo, "BackGroundCB");
  ActiveCB = Named(new TColorCombo, "ActiveCB");
  InActiveCB = Named(new TColorCombo, "InActiveCB");
  LCDGB = Named(new QGroupBox("LCD Colors"), "LCDGB");
  auto* lcd = new QVBoxLayout(LCDGB);
  lcd->addWidget(LCDTest, 0, Qt::AlignHCenter);
  const std::pair<TColorCombo*, const char*> lists[] = {{BorderCB, "&Border"},
                                                        {BackGroundCB, "Back&ground"},
                                                        {ActiveCB, "&Active LED's"},
                                                        {InActiveCB, "&Inactive LED's"}};
  for (const auto& [list, label] : lists) {
    lcd->addWidget(LabelFor(list, label));
    lcd->addWidget(list);
  }
  lcd->addStretch();

  DnsEdit = Named(new QLineEdit, "DnsEdit");
  RefreshSE = Named(new QSpinBox, "RefreshSE");
  RefreshSE->setRange(0, 0);
  RefreshSE->setValue(0);
  RefreshSE->setEnabled(false);  // nothing reads or stores it

  NewMODBtn = Named(new QPushButton("New MOD"), "NewMODBtn");
  DelModBtn = Named(new QPushButton("Delete MOD"), "DelModBtn");
  OKBtn = Named(new QPushButton("OK"), "OKBtn");
  // Enter in one of the edits therefore presses OK.
  OKBtn->setDefault(true);
  CancelBtn = Named(new QPushButton("Cancel"), "CancelBtn");

  auto* top = new QHBoxLayout;
  top->addWidget(TabControl, 1);
  top->addWidget(LCDGB);
  auto* fields = new QGridLayout;
  fields->addWidget(LabelFor(DnsEdit, "Name Server:"), 0, 0);
  fields->addWidget(DnsEdit, 1, 0);
  fields->addWidget(LabelFor(RefreshSE, "Refresh Time:"), 0, 1);
  fields->addWidget(RefreshSE, 1, 1);
  fields->setColumnStretch(0, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {NewMODBtn, DelModBtn, OKBtn, CancelBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(fields);
  layout->addLayout(buttons);

  QWidget* order[] = {TabControl, ServerEdit, PortEdit,     AuthEdit, SavePwCB,   KeepReconnectCB,
                      DnsEdit,    BorderCB,   BackGroundCB, ActiveCB, InActiveCB, NewMODBtn,
                      DelModBtn,  OKBtn,      CancelBtn,    RefreshSE};
  // Links neighbours in pairs: the 16 entries give 15 calls, and the bound i + 1 keeps order[i +
  // 1] inside the array. This has to follow the layouts above, because setTabOrder needs both
  // widgets in the same window and the layouts are what put them into the dialog.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  GiveButtonAccessKeys(this);

  // Connected without the helper below, because this handler needs the index and calls RunGuarded
  // itself.
  connect(TabControl, &TTabControl::currentChanged, this, [this](int i) { OnTabChanged(i); });
  // Every handler runs guarded: an error is reported and never crosses the event loop.
  auto guarded = [this](auto* sender, auto signal, void (TSetupDlg::*handler)()) {
    // The inner lambda takes no arguments, so signals that carry a text, a state or an index all
    // fit the same kind of handler. The handler pointer is captured by value since the connection
    // outlives this call.
    connect(sender, signal, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
  };
  // textChanged and toggled fire also when the program sets a value. That is why these handlers
  // test FEditsActive before they write.
  guarded(ServerEdit, &QLineEdit::textChanged, &TSetupDlg::ServerEditChange);
  guarded(PortEdit, &QLineEdit::textChanged, &TSetupDlg::PortEditChange);
  guarded(AuthEdit, &QLineEdit::textChanged, &TSetupDlg::AuthEditChange);
  guarded(SavePwCB, &QCheckBox::toggled, &TSetupDlg::SavePwCBClick);
  guarded(KeepReconnectCB, &QCheckBox::toggled, &TSetupDlg::KeepReconnectCBClick);
  // activated fires only when the operator picks an entry, so SetSelectedColor in FormShow does
  // not run these handlers and they need no flag.
  guarded(BorderCB, &QComboBox::activated, &TSetupDlg::BorderCBChange);
  guarded(BackGroundCB, &QComboBox::activated, &TSetupDlg::BackGroundCBChange);
  guarded(ActiveCB, &QComboBox::activated, &TSetupDlg::ActiveCBChange);
  guarded(InActiveCB, &QComboBox::activated, &TSetupDlg::InActiveCBChange);
  guarded(NewMODBtn, &QPushButton::clicked, &TSetupDlg::NewMODBtnClick);
  guarded(DelModBtn, &QPushButton::clicked, &TSetupDlg::DelModBtnClick);
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // The dialog closes only if the commit went through. After an error it stays open with the
    // working copy as it was, so the operator can try again or cancel.
    if (RunGuarded([this] { OKBtnClick(); })) accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // Matches a dialog without tabs; FormShow brings the group back when there is a profile to show.
  SettingsGB->hide();
  SetHints(false);
  FixDialogSize(this);
}

void TSetupDlg::SetModDlg(TModDlg* modDlg) {
  // Without this test, passing the dialog's own ModDlg again would delete it and then keep the
  // dead pointer.
  if (modDlg == ModDlg) return;
  // The one made here, when another takes its place.
  if (ModDlg && ModDlg->parent() == this) delete ModDlg;
  // A nullptr replaces even an own dialog by a fresh one, so ModDlg is not left null for New MOD.
  ModDlg = modDlg ? modDlg : new TModDlg(this);
}

void TSetupDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog restored from being minimised gets a show event from the window system: that is
  // no new showing, and must not throw away what the operator has typed.
  if (event->spontaneous()) return;
  // Each showing reloads from the settings object, so a dialog that was cancelled and is opened
  // again does not bring back the dropped edits.
  RunGuarded([this] { FormShow(); });
  CentreOnScreen(this);
}

// Loads everything from the committed settings. It runs on each showing and again after Delete
// MOD, and must fill FEditSettings before RebuildTabs, which makes the tabs from it.
void TSetupDlg::FormShow() {
  FEditsActive = FFirstSetup;
  // A first setup counts as a new MOD from the start; otherwise only OKBtnClick raises this, when
  // the working copy has grown.
  FNewMod = FFirstSetup;
  const TConfig& Config = FSettings.Config();
  LCDTest->SetBorderColor(TColorToQColor(Config.Border));
  LCDTest->SetBackGround(TColorToQColor(Config.BackGround));
  LCDTest->SetPixelOn(TColorToQColor(Config.PixelOn));
  LCDTest->SetPixelOff(TColorToQColor(Config.PixelOff));
  // The lists take the values the preview was given: a QColor cannot say "no colour" or name
  // a system colour, so going through the preview's QColor would lose them.
  BorderCB->SetSelectedColor(Config.Border);
  BackGroundCB->SetSelectedColor(Config.BackGround);
  ActiveCB->SetSelectedColor(Config.PixelOn);
  InActiveCB->SetSelectedColor(Config.PixelOff);
  DnsEdit->setText(Shown(Config.Dns));
  // A full copy: the edits change only this one until OK, which is what lets Cancel leave the
  // settings alone.
  FEditSettings = FSettings.ModSettings();
  RebuildTabs(FTag);
  const bool any = TabControl->count() > 0;
  SettingsGB->setVisible(any);
  FEditsActive = true;
  // RebuildTabs keeps the tab handler from running, so the current tab's values have to be loaded
  // here.
  if (any) TabControlChange();
  SetHints(any);
}

void TSetupDlg::SetHints(bool withFields) {
  const QString hint = withFields ? kHintWithFields : kHintNoFields;
  SettingsGB->setToolTip(hint);
  TabControl->setToolTip(hint);
  NewMODBtn->setToolTip(withFields ? kButtonHintWithFields : kButtonHintNoFields);
}

void TSetupDlg::RebuildTabs(int index) {
  // Adding the first tab, removing the current one and choosing another all emit currentChanged.
  // Without the flag OnTabChanged would store the edits' old text into entries of the new working
  // copy.
  FFillingTabs = true;
  while (TabControl->count() > 0) TabControl->removeTab(TabControl->count() - 1);
  for (const TSettings& s : FEditSettings) TabControl->addTab(Shown(s.ModName));
  const int count = TabControl->count();
  // An index out of range opens the first tab, not the nearest: with 3 tabs, both 5 and -1 give 0.
  if (count > 0) TabControl->setCurrentIndex(index >= 0 && index < count ? index : 0);
  // -1 when there are no profiles, which makes ShownEntry return nullptr and turns the edit
  // handlers into no-ops.
  FShownTab = TabControl->currentIndex();
  FFillingTabs = false;
}

// The order matters. The signal comes when the control has already changed, but FShownTab still
// names the tab that was left, so the edits are stored there first. Only then does FShownTab move
// on and the new entry get loaded.
void TSetupDlg::OnTabChanged(int index) {
  if (FFillingTabs) return;
  RunGuarded([&] {
    TabControlChanging();
    FShownTab = index;
    TabControlChange();
  });
}

// The pointer leads into the vector: adding a profile or reloading the working copy makes it
// invalid, so callers fetch it anew and do not keep it.
TSettings* TSetupDlg::ShownEntry() {
  if (FShownTab < 0 || FShownTab >= static_cast<int>(FEditSettings.size())) return nullptr;
  return &FEditSettings[static_cast<std::size_t>(FShownTab)];
}

// Stores all five values of the shown tab whatever FEditsActive says, so it may run only while the
// edits really hold that tab's values.
void TSetupDlg::TabControlChanging() {
  TSettings* e = ShownEntry();
  if (!e) return;
  e->HostName = Bytes(ServerEdit->text());
  e->PortName = Bytes(PortEdit->text());
  e->Auth = Bytes(AuthEdit->text());
  e->SavePassword = SavePwCB->isChecked();
  e->KeepReconnecting = KeepReconnectCB->isChecked();
}

void TSetupDlg::TabControlChange() {
  // Setting the controls fires their change signals. Left active, ticking SavePwCB for an entry
  // with SavePassword would run SavePwCBClick, which clears the Auth just loaded and takes the
  // focus.
  FEditsActive = false;
  if (const TSettings* e = ShownEntry()) {
    ServerEdit->setText(Shown(e->HostName));
    PortEdit->setText(Shown(e->PortName));
    AuthEdit->setText(Shown(e->Auth));
    SavePwCB->setChecked(e->SavePassword);
    KeepReconnectCB->setChecked(e->KeepReconnecting);
  }
  FEditsActive = true;
}

void TSetupDlg::ServerEditChange() {
  if (TSettings* e = ShownEntry(); e && FEditsActive) e->HostName = Bytes(ServerEdit->text());
}

void TSetupDlg::PortEditChange() {
  if (TSettings* e = ShownEntry(); e && FEditsActive) e->PortName = Bytes(PortEdit->text());
}

void TSetupDlg::AuthEditChange() {
  if (TSettings* e = ShownEntry(); e && FEditsActive) e->Auth = Bytes(AuthEdit->text());
}

void TSetupDlg::SavePwCBClick() {
  TSettings* e = ShownEntry();
  // Loading a tab also toggles the box, and that must not count as a click by the operator.
  if (!e || !FEditsActive) return;
  e->SavePassword = SavePwCB->isChecked();
  // Ticking the box asks for Auth to be typed again; clearing the tick leaves it as it is.
  if (e->SavePassword) {
    AuthEdit->clear();  // empties Auth through AuthEditChange
    AuthEdit->setFocus(Qt::OtherFocusReason);
  }
}

void TSetupDlg::KeepReconnectCBClick() {
  if (TSettings* e = ShownEntry(); e && FEditsActive)
    e->KeepReconnecting = KeepReconnectCB->isChecked();
}

// Searches the working copy, so a name added since the dialog was opened counts as taken before it
// is committed.
bool TSetupDlg::ModExists(const std::string& name) const {
  for (const TSettings& s : FEditSettings)
    if (SameText(s.ModName, name)) return true;
  return false;
}

// Both checks come before the working copy is touched, so a refused name leaves tabs and profiles
// unchanged. The new profile lives only in the working copy until OK.
void TSetupDlg::NewMODBtnClick() {
  if (ModDlg->exec() != QDialog::Accepted) return;
  // Auth is taken also when the name dialog's edit is disabled.
  const TSettings entry = ModDlg->EnteredProfile();
  const std::string& name = entry.ModName;
  if (ModExists(name)) {
    Prompt().Error("MOD already exists.. !");
    return;
  }
  // The name becomes a key of the store: an empty one or one with "\" cannot.
  if (const std::string problem = KeyNameProblem(name); !problem.empty()) {
    Prompt().Error(Shown(problem));
    return;
  }
  FEditsActive = false;
  // The entry goes in before its tab, to keep the rule that tab index and entry index are the
  // same.
  FEditSettings.push_back(entry);
  FFillingTabs = true;
  TabControl->setCurrentIndex(TabControl->addTab(Shown(name)));
  FShownTab = TabControl->currentIndex();
  // FShownTab was set by hand because OnTabChanged returns early while the flag is up;
  // TabControlChange below then loads the new entry.
  FFillingTabs = false;
  FEditsActive = true;
  TabControlChange();
  // The group is still hidden if this is the first profile.
  SettingsGB->show();
  ServerEdit->setFocus(Qt::OtherFocusReason);
}

// Deletes by name and at once, so Cancel does not bring the profile back. The reload at the end
// replaces the whole working copy by the committed profiles.
void TSetupDlg::DelModBtnClick() {
  const TSettings* shown = ShownEntry();
  if (!shown) return;  // no tab: nothing to delete
  // The profile also leaves the committed list, so that the showing steps below do not bring
  // its tab back and the next save does not write its key again.
  FDeletedModIndex = FSettings.DeleteProfile(shown->ModName);
  // The index is stored before the call so that the receiver can read DeletedModIndex(). The test
  // is needed because calling an empty std::function throws.
  if (OnModChange) OnModChange(this, false);
  // The showing steps again: tabs, edits, colours, name server and hints from what is
  // committed.
  FormShow();
}

void TSetupDlg::BorderCBChange() {
  // With nothing selected the index is -1, and the preview keeps its colour. Only the preview
  // changes here; the colour reaches the settings in OKBtnClick.
  if (BorderCB->currentIndex() >= 0)
    LCDTest->SetBorderColor(TColorToQColor(BorderCB->SelectedColor()));
}

void TSetupDlg::BackGroundCBChange() {
  if (BackGroundCB->currentIndex() >= 0)
    LCDTest->SetBackGround(TColorToQColor(BackGroundCB->SelectedColor()));
}

void TSetupDlg::ActiveCBChange() {
  if (ActiveCB->currentIndex() >= 0) LCDTest->SetPixelOn(TColorToQColor(ActiveCB->SelectedColor()));
}

void TSetupDlg::InActiveCBChange() {
  if (InActiveCB->currentIndex() >= 0)
    LCDTest->SetPixelOff(TColorToQColor(InActiveCB->SelectedColor()));
}

// Works on a copy and hands it over in one Commit at the end, so an exception on the way leaves
// the settings object untouched. The flags tell the caller afterwards what has to be acted on.
void TSetupDlg::OKBtnClick() {
  TSettingsCopy next = FSettings.Copy();
  TModSettings& ModSettings = next.ModSettings;
  TConfig& Config = next.Config;
  // On a first setup both flags start true, so the setup is reported as changed even if the
  // operator alters nothing.
  FSetupChanged = FFirstSetup;
  FIpChanged = FFirstSetup;
  // With 2 committed profiles and 3 in the working copy, entries 0 and 1 are compared and entry 2
  // is new. Index i means the same profile in both lists, because New MOD only appends and Delete
  // MOD reloads the working copy.
  const std::size_t committed = std::min(ModSettings.size(), FEditSettings.size());
  for (std::size_t i = 0; i < committed; ++i) {
    const TSettings& e = FEditSettings[i];
    const TSettings& m = ModSettings[i];
    if (!SameText(e.HostName, m.HostName) || !SameText(e.PortName, m.PortName) ||
        !SameText(e.Auth, m.Auth) || e.SavePassword != m.SavePassword)
      FSetupChanged = FIpChanged = true;
    // Saved, but the connection's address is the same.
    if (e.KeepReconnecting != m.KeepReconnecting) FSetupChanged = true;
  }
  if (FEditSettings.size() > ModSettings.size()) {
    FSetupChanged = true;
    FNewMod = true;
    // The added entries are blank for the moment; FSetupChanged was set just above, so the loop
    // that follows fills them.
    ModSettings.resize(FEditSettings.size());
  }
  if (FSetupChanged)
    for (std::size_t i = 0; i < FEditSettings.size(); ++i) ModSettings[i] = FEditSettings[i];
  const std::string dns = Bytes(DnsEdit->text());
  if (!SameText(dns, Config.Dns)) {
    Config.Dns = dns;
    FSetupChanged = true;
  }
  // Pairs each list with the field it edits, so that one loop serves all four colours. A changed
  // colour marks the setup as changed but not the address.
  const std::pair<TColorCombo*, std::int32_t TConfig::*> colours[] = {
      {BorderCB, &TConfig::Border},
      {BackGroundCB, &TConfig::BackGround},
      {ActiveCB, &TConfig::PixelOn},
      {InActiveCB, &TConfig::PixelOff}};
  for (const auto& [list, field] : colours)
    if (list->SelectedColor() != Config.*field) {
      // Taken from the list, not from the preview, whose QColor cannot hold every stored value.
      Config.*field = list->SelectedColor();
      FSetupChanged = true;
    }
  FSettings.Commit(next);
}
