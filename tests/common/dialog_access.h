// TDialogAccess: the tests' one way into the dialogs' widgets. Each dialog keeps its controls
// private, shows the program only the operations it needs and befriends this class. An accessor
// takes any dialog that has a control of its name and hands that control over:
//   TDialogAccess::Password(dlg)->setText("s3cr");
//   TDialogAccess::OKBtn(*form.Dialogs.KickDlg)->click();
#pragma once

// One accessor: Name(dlg) is dlg's control Name.
#define BRINDLECAST_DIALOG_CONTROL(Name) \
  template <class TDlg>                  \
  static auto Name(const TDlg& d) {      \
    return d.Name;                       \
  }

class TDialogAccess {
 public:
  BRINDLECAST_DIALOG_CONTROL(BanCB)
  BRINDLECAST_DIALOG_CONTROL(Button1)
  BRINDLECAST_DIALOG_CONTROL(Button2)
  BRINDLECAST_DIALOG_CONTROL(CancelBtn)
  BRINDLECAST_DIALOG_CONTROL(Label1)
  BRINDLECAST_DIALOG_CONTROL(Label2)
  BRINDLECAST_DIALOG_CONTROL(MapLB)
  BRINDLECAST_DIALOG_CONTROL(Memo1)
  BRINDLECAST_DIALOG_CONTROL(OKBtn)
  BRINDLECAST_DIALOG_CONTROL(Panel1)
  BRINDLECAST_DIALOG_CONTROL(Password)
  BRINDLECAST_DIALOG_CONTROL(TimeSE)
};

#undef BRINDLECAST_DIALOG_CONTROL
