// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose: a widget may show the history, never query it itself.
#include <QWidget>
#include "history/history_query.h"
#include <sqlite3.h>
#include "db/sqlite_db.h"
