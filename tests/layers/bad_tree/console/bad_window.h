// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose: a window reads the stores through their own functions.
#include <QMainWindow>
#include "history/history_store.h"
#include "settings/key_store.h"
#include <QSqlQuery>
#include "db/db_error.h"
