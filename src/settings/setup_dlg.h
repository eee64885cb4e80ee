// SPDX-License-Identifier: GPL-3.0-or-later
// TSetupDlg: the "Setup" dialog, where the operator edits the MOD profiles (one tab each), the
// four LCD colours with a live preview and the name server. It edits a copy of the settings
// object's profiles and configuration and commits it there on OK; Cancel leaves the object as
// it was. Its controls and working copy are its own; the program reaches it through the flags
// and operations below.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "settings/console_settings.h"
#include "settings/settings_ops.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TColorCombo;
class TLCDLabel;
class TModDlg;
class TTabControl;
class TSetupDlg;

// Raised by Delete MOD after the profile's key is gone (WriteCfg false).
using TNotifyModEvent = std::function<void(TSetupDlg* Sender, bool WriteCfg)>;

class TSetupDlg : public QDialog {
  Q_OBJECT

 public:
  // settings holds what the dialog shows and commits, and outlives it. modDlg is the MOD
  // name dialog that New MOD shows; without one the dialog makes its own.
  explicit TSetupDlg(TConsoleSettings& settings, QWidget* parent = nullptr,
                     TModDlg* modDlg = nullptr);

  TConsoleSettings& Settings() const { return FSettings; }

  // --- what the last showing and OK found ----------------------------------------------
  bool FirstSetup() const { return FFirstSetup; }
  void SetFirstSetup(bool on) { FFirstSetup = on; }
  bool SetupChanged() const { return FSetupChanged; }
  bool IpChanged() const { return FIpChanged; }
  bool NewMod() const { return FNewMod; }
  // Delete MOD takes the profile out of the store and the settings' committed profiles at
  // once (before any OK) and then raises this: whoever shows the profiles (the main window's
  // MOD list) must drop it too. DeletedModIndex() is the index it had among them, or -1 when
  // it was not committed yet.
  TNotifyModEvent OnModChange;
  int DeletedModIndex() const { return FDeletedModIndex; }
  // The tab to open with (the dialog's Tag).
  int Tag() const { return FTag; }
  void SetTag(int index) { FTag = index; }
  // The MOD name dialog that New MOD shows; nullptr gives the dialog one of its own.
  void SetModDlg(TModDlg* modDlg);

  // --- handlers --------------------------------------------------------------------------
  void FormShow();
  void TabControlChanging();
  void TabControlChange();
  void ServerEditChange();
  void PortEditChange();
  void AuthEditChange();
  void SavePwCBClick();
  void KeepReconnectCBClick();
  void NewMODBtnClick();
  void DelModBtnClick();
  void BorderCBChange();
  void BackGroundCBChange();
  void ActiveCBChange();
  void InActiveCBChange();
  // Commits the working copy and the single settings to the settings object; the dialog then
  // closes with OK.
  void OKBtnClick();
  // A profile of the working copy has this name, without regard to ASCII letter case.
  bool ModExists(const std::string& name) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  TConsoleSettings& FSettings;
  // While set, the edits and the check box write through into FEditSettings.
  bool FEditsActive = false;
  // The working copy of the profiles; index = tab index.
  TModSettings FEditSettings;

  TModDlg* ModDlg = nullptr;

  // --- controls, in tab order ----------------------------------------------------------
  // Tabs that do not fit wrap into several rows; SettingsGB lies on its page.
  TTabControl* TabControl = nullptr;
  QGroupBox* SettingsGB = nullptr;
  QLineEdit* ServerEdit = nullptr;
  QLineEdit* PortEdit = nullptr;
  QLineEdit* AuthEdit = nullptr;
  QCheckBox* SavePwCB = nullptr;
  // After the fixed controls of the group: the profile's KeepReconnecting.
  QCheckBox* KeepReconnectCB = nullptr;
  QLineEdit* DnsEdit = nullptr;
  QGroupBox* LCDGB = nullptr;
  TLCDLabel* LCDTest = nullptr;
  TColorCombo* BorderCB = nullptr;
  TColorCombo* BackGroundCB = nullptr;
  TColorCombo* ActiveCB = nullptr;
  TColorCombo* InActiveCB = nullptr;
  QPushButton* NewMODBtn = nullptr;
  QPushButton* DelModBtn = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QSpinBox* RefreshSE = nullptr;

  // The entry whose values the edits show; nullptr when there is no tab.
  TSettings* ShownEntry();
  // Tabs from FEditSettings, current at index (clamped); no tab handler runs meanwhile.
  void RebuildTabs(int index);
  void OnTabChanged(int index);
  void SetHints(bool withFields);

  bool FFirstSetup = false;
  bool FSetupChanged = false;
  bool FIpChanged = false;
  bool FNewMod = false;
  int FDeletedModIndex = -1;
  int FShownTab = -1;  // the tab whose values the edits hold
  bool FFillingTabs = false;
  int FTag = 0;
};
