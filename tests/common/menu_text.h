// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator reads on a menu entry: its caption without the access key mark
// ("E&xit" reads "Exit", "a&&b" reads "a&b").
#pragma once

#include <QString>

inline QString ReadCaption(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}
