// SPDX-License-Identifier: GPL-3.0-or-later
// The waits of the shell between attempts to connect again after a loss: 2, 4, 8, ... seconds,
// at most 60, as the window's Keep reconnecting waits; back to the first once connected.
#pragma once

class TRetryWaits {
 public:
  static constexpr int FirstMs = 2000;
  static constexpr int LongestMs = 60000;
  // The wait before the next attempt; each call doubles the one after it, up to LongestMs.
  int NextMs() {
    int wait = FirstMs;
    for (int i = 0; i < FAttempts && wait < LongestMs; ++i) wait *= 2;
    ++FAttempts;
    return wait < LongestMs ? wait : LongestMs;
  }
  // Attempts planned since the connection was last up.
  int Attempts() const { return FAttempts; }
  // Connected again: the next loss starts from the first wait.
  void Reset() { FAttempts = 0; }

 private:
  int FAttempts = 0;
};
