// SPDX-License-Identifier: GPL-3.0-or-later
// The program's logging categories, for the diagnostics of the parts that work out of sight.
// Each is silent by default (warnings and worse only, and none of these parts writes one);
// QT_LOGGING_RULES turns them on, e.g. "brindlecast.*=true" or "brindlecast.link.debug=true".
// What they print never holds a secret or an access string.
#pragma once

#include <QLoggingCategory>

// The daemon connection: connecting, connected, closing, closed, errors, reading paused and
// resumed at the bound of waiting lines.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
// The history writer: a batch that failed, and the retry that wrote it.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
// The settings key: whether the desktop's keyring or the key file holds it, and why.
Q_DECLARE_LOGGING_CATEGORY(lcKeyring)
