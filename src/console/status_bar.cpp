// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/status_bar.h"

#include <QLabel>
#include <QStatusBar>

TStatusBar::TStatusBar(QStatusBar* bar) {
  static const int widths[kPanels] = {380, 100, 50};
  for (int i = 0; i < kPanels; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // The height of a line of text: a panel of fixed size is not measured again, nor the
    // window laid out again, each time its text changes (the countdown, once a second).
    panel->setText(QStringLiteral("0"));
    panel->setFixedSize(widths[i], panel->sizeHint().height());
    panel->clear();
    bar->addWidget(panel);
    FPanels[i] = panel;
  }
  bar->setSizeGripEnabled(true);
}

void TStatusBar::SetPanel(int Index, const QString& Text) {
  if (Index < 0 || Index >= kPanels) return;
  FPanels[Index]->setText(Text);
  // A screen reader says what a panel holds before its text, not a bare value.
  static const char* const names[kPanels] = {"Status", "Map", "Server time"};
  const QString name = names[Index];
  FPanels[Index]->setAccessibleName(Text.isEmpty() ? name : name + ": " + Text);
}

QString TStatusBar::PanelText(int Index) const {
  if (Index < 0 || Index >= kPanels) return {};
  return FPanels[Index]->text();
}

void TStatusBar::Reset() {
  SetPanel(0, "Not Connected");
  SetPanel(1, QString());
  SetPanel(2, QString());
}
