// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/access_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <functional>
#include <vector>

namespace {
// Puts an "&" before one character of each caption that has no access key yet, choosing a letter
// or digit that is still free. Both entry points first collect the keys in use, then pass the
// captions to GiveKeys, which splits each into visible characters, picks one and writes the
// caption back. The collecting must be finished before the first key is given, or a new key could
// clash with one that a later caption already holds.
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
    // at ends on the second "&" of a pair: "R&&D" gives R at 0, "&" at 2 and D at 3, so a mark put
    // before D leaves the pair whole. A lone "&" at the very end counts as a visible character.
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
      // Skips both halves of the pair, so that "&&&D" reads as a plain "&" followed by the key D.
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}

namespace {
// Gives each caption (read and written through its pair of functions) without a key one that
// is not in taken yet, as GiveAccessKeys describes.
struct TCaption {
  std::function<QString()> Get;
  std::function<void(const QString&)> Set;
};

void GiveKeys(const std::vector<TCaption>& captions, QSet<QChar> taken) {
  for (const TCaption& c : captions) {
    const QString caption = c.Get();
    if (!AccessKey(caption).isNull()) continue;
    const std::vector<TVisible> chars = VisibleChars(caption);
    const TVisible* chosen = nullptr;
    // Word starts are tried first, then any character. With S taken, "Save As" becomes "Save &As";
    // with A taken too, the second pass makes it "Sa&ve As".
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
    // Stored in upper case, as AccessKey returns it, so that "s" and "S" count as the same key for
    // the captions that follow.
    taken.insert(chosen->Char.toUpper());
    c.Set(caption.left(chosen->At) + QLatin1Char('&') + caption.mid(chosen->At));
  }
}
}  // namespace

void GiveAccessKeys(QMenu* menu) {
  QSet<QChar> taken;
  std::vector<TCaption> captions;
  for (QAction* entry : menu->actions()) {
    if (entry->isSeparator()) continue;
    const QChar key = AccessKey(entry->text());
    if (!key.isNull()) taken.insert(key);
    captions.push_back({[entry] { return entry->text(); },
                        [entry](const QString& text) { entry->setText(text); }});
  }
  GiveKeys(captions, taken);
}

void GiveButtonAccessKeys(QWidget* window) {
  QSet<QChar> taken;
  // Only labels with a buddy count, since QLabel treats "&" as a shortcut mark only then.
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (label->buddy() && !AccessKey(label->text()).isNull())
      taken.insert(AccessKey(label->text()));
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (!AccessKey(button->text()).isNull()) taken.insert(AccessKey(button->text()));
  std::vector<TCaption> captions;
  for (QPushButton* button : window->findChildren<QPushButton*>())
    captions.push_back({[button] { return button->text(); },
                        [button](const QString& text) { button->setText(text); }});
  GiveKeys(captions, taken);
}
