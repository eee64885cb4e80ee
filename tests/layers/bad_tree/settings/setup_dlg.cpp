// SPDX-License-Identifier: GPL-3.0-or-later
// A settings dialog may use widgets; the check leaves it alone.
#include <QDialog>
#include "widgets/led.h"
