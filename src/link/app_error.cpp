/*
 * Passes error messages to one replaceable handler, or to stderr while none is set; exceptions
 * from a guarded body take the same path.
 */
#include "app_error.h"

#include <cstdio>
#include <utility>

namespace {
TErrorHandler& Handler() {
  static TErrorHandler handler;
  return handler;
}
}  // namespace

// Returns the previous handler, so that a caller can restore it.
TErrorHandler SetApplicationErrorHandler(TErrorHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void ReportApplicationError(const std::string& message) {
  // Copy first: the handler may replace itself while it runs (a nested loop).
  TErrorHandler h = Handler();
  if (h)
    h(message);
  else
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
  // Reached only after the exception has been reported.
  return false;
}
