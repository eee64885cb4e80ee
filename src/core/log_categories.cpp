// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/log_categories.h"

// Defines the three declared categories in one place; a second definition would fail to link.
Q_LOGGING_CATEGORY(lcLink, "brindlecast.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "brindlecast.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeyring, "brindlecast.keyring", QtWarningMsg)
