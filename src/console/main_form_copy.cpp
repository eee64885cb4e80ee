// Copy from the player list: the selected row, or one of its cells, to the clipboard, from
// the "Copy" submenu of the row popup or with Ctrl+C in the list. Copying leaves the list as
// it is, also while the popup keeps it frozen.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTreeWidget>

#include "console/main_form.h"
#include "core/app_error.h"

void TMainForm::BuildCopyMenu() {
  ListBoxPM->addSeparator();
  Copy1 = ListBoxPM->addMenu("&Copy");
  Copy1->setObjectName("Copy1");
  struct TEntry {
    QAction* TMainForm::*Field;
    const char* Name;
    const char* Caption;
    TCopyPart Part;
    const char* Key;
  };
  static const TEntry entries[] = {
      {&TMainForm::CopyRow, "CopyRow", "Whole &Row", TCopyPart::Row, "Ctrl+C"},
      {&TMainForm::CopyName, "CopyName", "&Name", TCopyPart::Name, ""},
      {&TMainForm::CopyAddress, "CopyAddress", "&Address", TCopyPart::Address, ""},
      {&TMainForm::CopyWonId, "CopyWonId", "&WON ID", TCopyPart::WonId, ""},
  };
  for (const TEntry& e : entries) {
    // Not in the window's action list: Ctrl+C belongs to this popup only, so that it keeps
    // copying the text of an edit or of the log everywhere else.
    auto* a = Copy1->addAction(e.Caption);
    a->setObjectName(e.Name);
    if (*e.Key) {
      a->setShortcut(QKeySequence(QString::fromLatin1(e.Key)));
      a->setShortcutContext(Qt::WidgetShortcut);
    }
    const TCopyPart part = e.Part;
    connect(a, &QAction::triggered, this,
            [this, part] { RunGuarded([this, part] { CopySelectedUser(part); }); });
    this->*e.Field = a;
  }
}

QString TMainForm::CopyText(TCopyPart part) const {
  if (!SelectedUser) return {};
  switch (part) {
    case TCopyPart::Row: {
      QStringList cells;
      for (int c = 0; c < static_cast<int>(UserColumns().size()); ++c)
        cells << SelectedUser->text(c);
      return cells.join('\t');
    }
    case TCopyPart::Name:
      return SelectedUser->text(0);
    case TCopyPart::Address: {
      // "address:port" as the daemon sends it; a cell without a port is the address.
      const QString cell = SelectedUser->text(4);
      const qsizetype colon = cell.lastIndexOf(':');
      return colon < 0 ? cell : cell.left(colon);
    }
    case TCopyPart::WonId:
      return SelectedUser->text(6);
  }
  return {};
}

void TMainForm::CopySelectedUser(TCopyPart part) {
  // Without a selected row the clipboard keeps what it held.
  if (!SelectedUser) return;
  QApplication::clipboard()->setText(CopyText(part));
}
