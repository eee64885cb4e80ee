// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose, through the settings dialog it includes.
#include "settings/setup_dlg.h"
#include "console/main_form.h"
