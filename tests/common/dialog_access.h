// SPDX-License-Identifier: GPL-3.0-or-later
// TDialogAccess: the tests' one way into the dialogs' widgets. Each dialog keeps its controls
// private, shows the program only the operations it needs and befriends this class. An accessor
// takes any dialog that has a control of its name and hands that control over:
//   TDialogAccess::Password(dlg)->setText("s3cr");
//   TDialogAccess::OKBtn(*form.Dialogs.KickDlg)->click();
//   TDialogAccess::FEditSettings(setupDlg)[0].HostName
#pragma once

// One accessor: Name(dlg) is dlg's member Name (a control, or the state a test reads).
#define BRINDLECAST_DIALOG_CONTROL(Name)   \
  template <class TDlg>                    \
  static const auto& Name(const TDlg& d) { \
    return d.Name;                         \
  }

class TDialogAccess {
 public:
  BRINDLECAST_DIALOG_CONTROL(ActiveCB)
  BRINDLECAST_DIALOG_CONTROL(AddBtn)
  BRINDLECAST_DIALOG_CONTROL(AlertsList)
  BRINDLECAST_DIALOG_CONTROL(AuthEdit)
  BRINDLECAST_DIALOG_CONTROL(BackGroundCB)
  BRINDLECAST_DIALOG_CONTROL(BanCB)
  BRINDLECAST_DIALOG_CONTROL(BorderCB)
  BRINDLECAST_DIALOG_CONTROL(Button1)
  BRINDLECAST_DIALOG_CONTROL(Button2)
  BRINDLECAST_DIALOG_CONTROL(CancelBtn)
  BRINDLECAST_DIALOG_CONTROL(DelModBtn)
  BRINDLECAST_DIALOG_CONTROL(DnsEdit)
  BRINDLECAST_DIALOG_CONTROL(FEditSettings)
  BRINDLECAST_DIALOG_CONTROL(FilterEdit)
  BRINDLECAST_DIALOG_CONTROL(InActiveCB)
  BRINDLECAST_DIALOG_CONTROL(KeepReconnectCB)
  BRINDLECAST_DIALOG_CONTROL(KeepWatchingCB)
  BRINDLECAST_DIALOG_CONTROL(Label1)
  BRINDLECAST_DIALOG_CONTROL(Label2)
  BRINDLECAST_DIALOG_CONTROL(LCDTest)
  BRINDLECAST_DIALOG_CONTROL(MacroEdit)
  BRINDLECAST_DIALOG_CONTROL(MacroListBox)
  BRINDLECAST_DIALOG_CONTROL(MapLB)
  BRINDLECAST_DIALOG_CONTROL(Memo1)
  BRINDLECAST_DIALOG_CONTROL(ModDlg)
  BRINDLECAST_DIALOG_CONTROL(MODEdit)
  BRINDLECAST_DIALOG_CONTROL(NameEdit)
  BRINDLECAST_DIALOG_CONTROL(NewMODBtn)
  BRINDLECAST_DIALOG_CONTROL(OKBtn)
  BRINDLECAST_DIALOG_CONTROL(Panel1)
  BRINDLECAST_DIALOG_CONTROL(Password)
  BRINDLECAST_DIALOG_CONTROL(PathEdit)
  BRINDLECAST_DIALOG_CONTROL(PortEdit)
  BRINDLECAST_DIALOG_CONTROL(RefreshSE)
  BRINDLECAST_DIALOG_CONTROL(RemoveBtn)
  BRINDLECAST_DIALOG_CONTROL(SavePwCB)
  BRINDLECAST_DIALOG_CONTROL(ScriptListBox)
  BRINDLECAST_DIALOG_CONTROL(ServerEdit)
  BRINDLECAST_DIALOG_CONTROL(ServersView)
  BRINDLECAST_DIALOG_CONTROL(SettingsGB)
  BRINDLECAST_DIALOG_CONTROL(TabControl)
  BRINDLECAST_DIALOG_CONTROL(TimeSE)
};

#undef BRINDLECAST_DIALOG_CONTROL
