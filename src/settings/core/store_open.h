// SPDX-License-Identifier: GPL-3.0-or-later
// The opening of the settings file of the current folder (TKeyStore::StoreFile()).
#pragma once

#include <memory>
#include <string>

class TSqliteDb;

// Opens the store file of the current folder. A file found damaged at its first open in this
// run is moved aside (with its log) and an empty store takes its place. A store that cannot
// be written is opened for reading only (an empty one when there is no file), readOnly says
// why, and its first open in this run says so.
std::unique_ptr<TSqliteDb> OpenSettingsStore(std::string& readOnly);
// Every file is checked again at its next open (the folder was set anew).
void ForgetCheckedStores();
