// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII case rules shared by the server link and the settings: daemon lines, command words,
// profile and key names compare without regard to the case of ASCII letters only.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// Equality of two texts when the case of ASCII letters is ignored.
inline bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    const char X = A[I], Y = B[I];
    if (X != Y && ((X | 0x20) != (Y | 0x20) || (X | 0x20) < 'a' || (X | 0x20) > 'z')) return false;
  }
  return true;
}

}  // namespace core
