// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose: the check must find every include below but the first.
#include <QString>
#include <QtWidgets/QDialog>
#include "link/hlds.h"
