// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/map_dlg.h"

#include <QListWidget>
#include <QVBoxLayout>

// Offers map names in a list and returns the chosen one: SetMaps fills it before the dialog runs,
// and SelectedMap is read after OK or a double click. Names are decoded and encoded as Latin-1, so
// each byte comes back unchanged.
TMapDlg::TMapDlg(QWidget* parent) : TFixedDialog(parent, Qt::WindowStaysOnTopHint) {
  setObjectName("MapDlg");
  setWindowTitle("Map selection");

  MapLB = new QListWidget(this);
  MapLB->setObjectName("MapLB");
  MapLB->setSortingEnabled(false);
  MapLB->setSelectionMode(QAbstractItemView::SingleSelection);
  MapLB->setMinimumSize(220, 260);
  MapLB->setAccessibleName("Maps");
  // A double click picks the map and closes, as in any list of choices.
  connect(MapLB, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  Button1 = NewButton("Button1", "OK", Accepted);
  Button2 = NewButton("Button2", "Cancel", Rejected);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MapLB);
  layout->addLayout(ButtonRow({Button1, Button2}));
  FixSize();
}

void TMapDlg::SetMaps(const std::vector<std::string>& maps) {
  MapLB->clear();
  for (const std::string& map : maps) MapLB->addItem(QString::fromLatin1(map));
  // Without a current row, OK pressed straight away yields nullopt instead of the first map.
  MapLB->setCurrentRow(-1);
}

std::optional<std::string> TMapDlg::SelectedMap() const {
  const QList<QListWidgetItem*> selected = MapLB->selectedItems();
  // OK works without a selection too, so acceptance alone promises no map.
  if (selected.isEmpty()) return std::nullopt;
  return selected.first()->text().toLatin1().toStdString();
}
