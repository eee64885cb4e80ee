// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/app_icon.h"

#include <QFile>
#include <QString>

// Builds the program's icon from one embedded PNG per listed size, passing over each size whose
// resource is not there.
QList<int> AppIconSizes() { return {16, 32, 48, 64, 128, 256}; }

QIcon AppIcon() {
  QIcon icon;
  for (int size : AppIconSizes()) {
    const QString file = QStringLiteral(":/icons/%1x%1/org.velmarch.Brindlecast.png").arg(size);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon;
}
