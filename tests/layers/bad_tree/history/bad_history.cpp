// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose: the history leans on the SQLite wrapper and the server
// link, never on the settings or a widget.
#include "db/sqlite_db.h"
#include "link/hlds.h"
#include "settings/key_store.h"
#include <QWidget>
