// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose: the SQLite wrapper leans on core/ alone.
#include <sqlite3.h>
#include "core/app_error.h"
#include "db/db_error.h"
#include "settings/key_store.h"
