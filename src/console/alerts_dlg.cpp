// SPDX-License-Identifier: GPL-3.0-or-later
// The alerts dialog: a table of text, colour and notify switch, with Add and Remove.
#include "console/alerts_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/color_combo.h"

// Lets the operator edit a list of alerts in a table whose rows are the only store while the
// dialog is open. SetAlerts replaces the rows, the buttons add or remove single ones, and
// EditedAlerts builds a new list from the cells, so the caller's own list stays as it was. A text
// still being typed reaches its row when done runs with Accepted.
TAlertsDlg::TAlertsDlg(QWidget* parent) : TFixedDialog(parent) {
  setObjectName("AlertsDlg");
  setWindowTitle("Alerts");
  auto* column = new QVBoxLayout(this);
  auto* hint = new QLabel(
      "Server text holding one of these words or phrases (in any letter case) is shown in its "
      "colour; with \"notify\" the desktop tells you while the window is not active.",
      this);
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);
  column->addWidget(hint);

  AlertsList = new QTableWidget(0, 3, this);
  AlertsList->setObjectName("AlertsList");
  AlertsList->setAccessibleName("Alerts");
  AlertsList->setHorizontalHeaderLabels({"Word or phrase", "Colour", "notify"});
  AlertsList->verticalHeader()->hide();
  AlertsList->setSelectionBehavior(QAbstractItemView::SelectRows);
  AlertsList->setSelectionMode(QAbstractItemView::SingleSelection);
  AlertsList->horizontalHeader()->setSectionResizeMode(kTextColumn, QHeaderView::Stretch);
  AlertsList->setColumnWidth(kColorColumn, 120);
  AlertsList->setColumnWidth(kNotifyColumn, 60);
  AlertsList->setMinimumSize(420, 200);
  // Tab leaves the list for the buttons; the arrow keys move between its cells.
  AlertsList->setTabKeyNavigation(false);
  column->addWidget(AlertsList);

  AddBtn = new QPushButton("&Add", this);
  AddBtn->setObjectName("AddBtn");
  // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press Add or
  // Remove instead of OK.
  AddBtn->setAutoDefault(false);
  RemoveBtn = new QPushButton("&Remove", this);
  RemoveBtn->setObjectName("RemoveBtn");
  RemoveBtn->setAutoDefault(false);
  connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
  connect(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });
  auto* edit = new QHBoxLayout;
  edit->addWidget(AddBtn);
  edit->addWidget(RemoveBtn);
  edit->addStretch(1);
  column->addLayout(edit);

  OKBtn = NewButton("OKBtn", "OK", Accepted);
  CancelBtn = NewButton("CancelBtn", "Cancel", Rejected);
  column->addLayout(ButtonRow({OKBtn, CancelBtn}));
  FixSize();
}

void TAlertsDlg::AddRow(const TAlert& alert) {
  // The row count before the insertion is the index of the new last row: with two rows, 0 and 1,
  // the new one is 2.
  const int row = AlertsList->rowCount();
  AlertsList->insertRow(row);
  auto* text = new QTableWidgetItem(QString::fromLatin1(alert.Text));
  AlertsList->setItem(row, kTextColumn, text);
  auto* colour = new TColorCombo(AlertsList, TColorCombo::TEntries::EachColourOnce);
  colour->SetSelectedColor(alert.Color);
  colour->setAccessibleName("Colour");
  // The colour is a widget laid over the cell, not an item, so it is read back through RowColor
  // and not through item().
  AlertsList->setCellWidget(row, kColorColumn, colour);
  auto* notify = new QTableWidgetItem;
  // Without ItemIsEditable the cell can be ticked but not typed into.
  notify->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  notify->setCheckState(alert.Notify ? Qt::Checked : Qt::Unchecked);
  AlertsList->setItem(row, kNotifyColumn, notify);
}

void TAlertsDlg::SetAlerts(const TAlerts& alerts) {
  AlertsList->setRowCount(0);
  for (const TAlert& a : alerts) AddRow(a);
}

TAlerts TAlertsDlg::EditedAlerts() const {
  TAlerts out;
  for (int row = 0; row < AlertsList->rowCount(); ++row) {
    const QTableWidgetItem* text = AlertsList->item(row, kTextColumn);
    // Only a truly empty text drops the row; one made of spaces is kept, and so are duplicates, in
    // row order.
    if (!text || text->text().isEmpty()) continue;
    TAlert a;
    // Latin-1 in both directions, as in AddRow, so the bytes of a loaded text come back unchanged.
    a.Text = text->text().toLatin1().toStdString();
    if (const TColorCombo* c = RowColor(row)) a.Color = c->SelectedColor();
    const QTableWidgetItem* notify = AlertsList->item(row, kNotifyColumn);
    a.Notify = notify && notify->checkState() == Qt::Checked;
    out.push_back(a);
  }
  return out;
}

TColorCombo* TAlertsDlg::RowColor(int row) const {
  return qobject_cast<TColorCombo*>(AlertsList->cellWidget(row, kColorColumn));
}

void TAlertsDlg::AddBtnClick() {
  // The new row starts with the defaults of TAlert and no text; if it is left that way,
  // EditedAlerts skips it.
  AddRow(TAlert{});
  const int row = AlertsList->rowCount() - 1;
  AlertsList->setCurrentCell(row, kTextColumn);
  AlertsList->editItem(AlertsList->item(row, kTextColumn));
}

void TAlertsDlg::RemoveBtnClick() {
  // currentRow is -1 when no cell is current, as in an empty list, and the click then does
  // nothing.
  const int row = AlertsList->currentRow();
  if (row >= 0) AlertsList->removeRow(row);
}

void TAlertsDlg::done(int result) {
  // Leaving the current cell commits an open editor into its row.
  if (result == Accepted) AlertsList->setCurrentIndex(QModelIndex());
  // Comes after the commit, so that whoever reads EditedAlerts on the dialog's result finds the
  // last typed text in it.
  TFixedDialog::done(result);
}
