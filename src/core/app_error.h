// SPDX-License-Identifier: GPL-3.0-or-later
// The application's one error handler and the guard that every entry point from the
// event loop runs its body through, so that no exception ever crosses a Qt frame.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// An error that carries the message text the operator sees.
class EBrindlecastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number that does not convert: "'%s' is not a valid integer value".
class EConvertError : public EBrindlecastError {
 public:
  using EBrindlecastError::EBrindlecastError;
};

// An index outside a list: "List index out of bounds (%d)".
class EListError : public EBrindlecastError {
 public:
  using EBrindlecastError::EBrindlecastError;
};

using TErrorHandler = std::function<void(const std::string& message)>;

// Installs the handler that reports errors (the console shows a message box; tests and
// tools install their own). Returns the previous one. Without a handler, errors are
// written to standard error.
TErrorHandler SetApplicationErrorHandler(TErrorHandler handler);

// Hands one error text to the installed handler. Never throws: an error of the handler
// itself is written to standard error.
void ReportApplicationError(const std::string& message);

// Runs body; any exception it raises is reported and swallowed. Returns false when the
// body ended in an error.
bool RunGuarded(const std::function<void()>& body);
