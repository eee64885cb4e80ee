// A settings dialog may use widgets; the check leaves it alone.
#include <QDialog>
#include "widgets/led.h"
