// Breaks the layer rule on purpose.
#include "link/hlsock.h"
#include <QWidget>
#include "widgets/led.h"
#include "settings/key_store.h"
