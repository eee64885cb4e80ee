// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose.
#include "link/hlsock.h"
#include <QWidget>
#include "widgets/led.h"
#include "settings/key_store.h"
