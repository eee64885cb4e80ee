// SPDX-License-Identifier: GPL-3.0-or-later
// The password of the team's history database (Options > History..., "Team database"): kept
// where the settings key is, never in the settings store nor in a log. In the desktop's
// keyring as an item of its own ("Brindlecast team database password"), found by the
// application and the settings folder's real path; in the file "team.password" (0600) beside
// the key file where the key file serves: chosen by the operator (--key-file, or the key moved
// to the file), or no keyring answers, or it refuses the item.
#pragma once

#include <string>

std::string TeamPasswordFile();
// The password kept for the current settings folder; empty when none is. Raises
// EKeyPlaceError when the keyring holds it but stays locked.
std::string ReadTeamPassword();
// Keeps the password (empty: forgets it in both places). Raises EKeyStoreError when neither
// the keyring nor the file takes it.
void WriteTeamPassword(const std::string& password);
