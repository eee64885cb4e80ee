// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app_error.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {
TErrorHandler& Handler() {
  static TErrorHandler handler;
  return handler;
}
}  // namespace

TErrorHandler SetApplicationErrorHandler(TErrorHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void ReportApplicationError(const std::string& message) {
  // Copy first: the handler may replace itself while it runs (a nested loop).
  const TErrorHandler h = Handler();
  // Reports come from the event loop (socket notifications, guarded entry points), so a
  // handler that fails must not let its error escape into Qt: it is written out instead.
  try {
    if (h) {
      h(message);
      return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecast: %s (reporting it failed: %s)\n", message.c_str(), e.what());
    return;
  } catch (...) {
    std::fprintf(stderr, "brindlecast: %s (reporting it failed)\n", message.c_str());
    return;
  }
  std::fprintf(stderr, "brindlecast: %s\n", message.c_str());
}

bool RunGuarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ReportApplicationError(e.what());
  } catch (...) {
    ReportApplicationError("Unknown error");
  }
  return false;
}
