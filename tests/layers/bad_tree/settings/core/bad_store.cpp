// Breaks the layer rule on purpose.
#include "settings/key_store.h"
#include "link/hlds.h"
#  include <QFileDialog>
