// SPDX-License-Identifier: GPL-3.0-or-later
// Copy from the player list: the selected player's row, or one of its fields, to the
// clipboard, from the "Copy" submenu of the row popup or with Ctrl+C in the list. Copying
// leaves the list as it is, also while the popup keeps it frozen.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include "console/player_list.h"
#include "core/app_error.h"

void TPlayerList::BuildCopyMenu() {
  ListBoxPM->addSeparator();
  Copy1 = ListBoxPM->addMenu("&Copy");
  Copy1->setObjectName("Copy1");
  struct TEntry {
    QAction* TPlayerList::*Field;
    const char* Name;
    const char* Caption;
    TCopyPart Part;
    const char* Key;
  };
  static const TEntry entries[] = {
      {&TPlayerList::CopyRow, "CopyRow", "Whole &Row", TCopyPart::Row, "Ctrl+C"},
      {&TPlayerList::CopyName, "CopyName", "&Name", TCopyPart::Name, ""},
      {&TPlayerList::CopyAddress, "CopyAddress", "&Address", TCopyPart::Address, ""},
      {&TPlayerList::CopyWonId, "CopyWonId", "&WON ID", TCopyPart::WonId, ""},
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

QString TPlayerList::CopyText(TCopyPart part) const {
  const std::optional<TUserInfo> player = SelectedPlayer();
  if (!player) return {};
  const auto text = [](const std::string& bytes) { return QString::fromLatin1(bytes); };
  switch (part) {
    case TCopyPart::Row:
      // In the order of the list's columns.
      return QStringList{text(player->UserName), text(player->Ping),   text(player->Frags),
                         text(player->UserTime), text(player->UserIp), text(player->UserId),
                         text(player->WonId)}
          .join('\t');
    case TCopyPart::Name:
      return text(player->UserName);
    case TCopyPart::Address: {
      // "address:port" as the daemon sends it; an address without a port is copied whole.
      const QString address = text(player->UserIp);
      const qsizetype colon = address.lastIndexOf(':');
      return colon < 0 ? address : address.left(colon);
    }
    case TCopyPart::WonId:
      return text(player->WonId);
  }
  return {};
}

void TPlayerList::CopySelectedUser(TCopyPart part) {
  // Without a selected row the clipboard keeps what it held.
  if (!SelectedUser.isValid()) return;
  QApplication::clipboard()->setText(CopyText(part));
}
