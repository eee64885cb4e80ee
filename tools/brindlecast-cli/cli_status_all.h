// SPDX-License-Identifier: GPL-3.0-or-later
// `status --all`: every stored profile's daemon asked at once, within one time-out for all.
#pragma once

#include <string>

namespace cli {

// Prints one row (or JSON object) per profile and gives the worst exit code of them: 0 only
// when every daemon answered and its server is up.
int StatusAll(int timeoutMs, bool json);

}  // namespace cli
