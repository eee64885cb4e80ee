// SPDX-License-Identifier: GPL-3.0-or-later
// Breaks the layer rule on purpose.
#include "settings/key_store.h"
#include "link/hlds.h"
#  include <QFileDialog>
