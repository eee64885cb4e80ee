// SPDX-License-Identifier: GPL-3.0-or-later
// TDialogs: the program's dialogs as the main window gets them.
#pragma once

class TSetupDlg;
class TModDlg;
class TMapDlg;
class TKickDlg;
class TAddScriptDlg;
class TDelScriptDlg;
class TAboutDlg;
class TDelMacroDlg;
class TAddMacroDlg;
class TPasswordDlg;
class TAlertsDlg;

// The program's dialogs, created once after the main window; any of them may be missing,
// and the window then skips what needs it.
struct TDialogs {
  TSetupDlg* SetupDlg = nullptr;
  TModDlg* ModDlg = nullptr;
  TMapDlg* MapDlg = nullptr;
  TKickDlg* KickDlg = nullptr;
  TAddScriptDlg* AddScriptDlg = nullptr;
  TDelScriptDlg* DelScriptDlg = nullptr;
  TAboutDlg* AboutDlg = nullptr;
  TDelMacroDlg* DelMacroDlg = nullptr;
  TAddMacroDlg* AddMacroDlg = nullptr;
  TPasswordDlg* PasswordDlg = nullptr;
  TAlertsDlg* AlertsDlg = nullptr;
};
