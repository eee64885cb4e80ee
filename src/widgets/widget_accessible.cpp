// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/widget_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "widgets/color_memo.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"

namespace {

// An LCD label is read as static text: its name says what it shows, its value is the caption.
class TLcdAccessible : public QAccessibleWidget {
 public:
  explicit TLcdAccessible(TLCDLabel* lcd) : QAccessibleWidget(lcd, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<TLCDLabel*>(widget())->Caption();
    return QAccessibleWidget::text(t);
  }
};

// An LED is read as a named indicator that is checked while lit.
class TLedAccessible : public QAccessibleWidget {
 public:
  explicit TLedAccessible(TLed* led) : QAccessibleWidget(led, QAccessible::Indicator) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = static_cast<TLed*>(widget())->LedOn();
    return s;
  }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  if (key == QLatin1String("TLCDLabel")) return new TLcdAccessible(static_cast<TLCDLabel*>(object));
  if (key == QLatin1String("TLed")) return new TLedAccessible(static_cast<TLed*>(object));
  if (key == QLatin1String("TColorMemo"))
    return NewColorMemoAccessible(static_cast<TColorMemo*>(object));
  return nullptr;
}

}  // namespace

void InstallWidgetAccessibility() {
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
}
