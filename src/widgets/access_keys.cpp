// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/access_keys.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <vector>

namespace {
bool CanBeKey(QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }

// Where the "&" goes to make the caption's character at visible index a key: the caption
// position of that character.
struct TVisible {
  QChar Char;
  qsizetype At = 0;  // position in the caption
  bool WordStart = false;
};

std::vector<TVisible> VisibleChars(const QString& caption) {
  std::vector<TVisible> out;
  bool wordStart = true;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    qsizetype at = i;
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) at = ++i;  // "&&" is one "&"
    const QChar c = caption[at];
    out.push_back({c, at, wordStart});
    wordStart = !c.isLetterOrNumber();
  }
  return out;
}
}  // namespace

QChar AccessKey(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}

void GiveAccessKeys(QMenu* menu) {
  const QList<QAction*> entries = menu->actions();
  QSet<QChar> taken;
  for (const QAction* entry : entries) {
    const QChar key = AccessKey(entry->text());
    if (!entry->isSeparator() && !key.isNull()) taken.insert(key);
  }
  for (QAction* entry : entries) {
    if (entry->isSeparator() || !AccessKey(entry->text()).isNull()) continue;
    const QString caption = entry->text();
    const std::vector<TVisible> chars = VisibleChars(caption);
    const TVisible* chosen = nullptr;
    for (bool wordStartsOnly : {true, false}) {
      for (const TVisible& v : chars) {
        if (!CanBeKey(v.Char) || taken.contains(v.Char.toUpper())) continue;
        if (wordStartsOnly && !v.WordStart) continue;
        chosen = &v;
        break;
      }
      if (chosen) break;
    }
    if (!chosen) continue;
    taken.insert(chosen->Char.toUpper());
    entry->setText(caption.left(chosen->At) + QLatin1Char('&') + caption.mid(chosen->At));
  }
}
