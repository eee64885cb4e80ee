// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Alerts...: the dialog edits the text log's alerts (TLogAlerts), which commit them.
#include "console/alerts_dlg.h"
#include "console/log_alerts.h"
#include "console/main_form.h"
#include "settings/console_settings.h"

TAlerts& TMainForm::Alerts() { return FSettings->Alerts(); }

void TMainForm::DoAlertsExecute() {
  TAlertsDlg* dlg = Dialogs.AlertsDlg;
  if (!dlg) return;
  dlg->SetAlerts(Alerts());
  if (dlg->exec() != QDialog::Accepted) return;
  FAlerts->Commit(dlg->EditedAlerts());
}
