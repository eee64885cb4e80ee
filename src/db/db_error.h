// SPDX-License-Identifier: GPL-3.0-or-later
// The errors of a store kept in SQLite (the settings, the history): each with a message that
// names the file, or the value, in the operator's words.
#pragma once

#include "core/app_error.h"

// Every store failure (a value of another type, a damaged file, a full disk) raises this.
class EDbError : public EBrindlecastError {
 public:
  using EBrindlecastError::EBrindlecastError;
};

// A store failure of the kind that says the file itself is bad (not a database, damaged).
class EDbDamaged : public EDbError {
 public:
  using EDbError::EDbError;
};

// A store failure for want of space on its disk (a write, or the log's index that even a read
// needs beside the file).
class EDbFull : public EDbError {
 public:
  using EDbError::EDbError;
};
