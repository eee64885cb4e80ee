// What a screen reader learns of the display widgets: the LCD label reads as static text whose
// value is its caption, the LED as a named indicator with a checked state, the log as text.
#pragma once

#include <QString>

// Installs the factory that gives TLCDLabel and TLed their accessible interfaces;
// each of them calls it when made, so that a program never has to. Installing twice is harmless.
void InstallWidgetAccessibility();
