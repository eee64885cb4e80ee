// SPDX-License-Identifier: GPL-3.0-or-later
// Access keys of menu entries: the letter after a single "&" in a caption, which the menu
// underlines and which opens or runs the entry with Alt (in the menu bar) or alone (inside an
// open menu). "&&" shows a plain "&".
#pragma once

#include <QChar>
#include <QString>

class QMenu;
class QWidget;

// The access key of caption in upper case, or a null QChar when it has none.
QChar AccessKey(const QString& caption);

// Gives every entry of menu that has no access key yet one that no other entry of the menu
// has: the first letter or digit of a word of its caption that is still free, else any free
// letter or digit of it. Entries that already have a key keep it, and the visible text of
// every entry stays as it was. Separators and entries without a free letter are left alone.
void GiveAccessKeys(QMenu* menu);

// The same for the push buttons of a window without a menu bar (a dialog): each button
// without a key gets one no other button, check box or label of the window has.
void GiveButtonAccessKeys(QWidget* window);
