// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, compiled into the program in every rendered size, so that the windows
// show it also when the program runs from its build folder.
#pragma once

#include <QIcon>
#include <QList>

// The icon in all its sizes; a null icon when the program was built without it.
QIcon AppIcon();
// The pixel sizes AppIcon() holds, smallest first.
QList<int> AppIconSizes();
