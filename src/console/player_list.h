// SPDX-License-Identifier: GPL-3.0-or-later
// TPlayerList: the player list of the main window, a view over the player model with the bar
// that says when the list is paused, and the row popup. It follows each player table while
// it may, keeps the operator's player selected across tables, freezes while the popup is
// open, and gives every action the player record of the selected row.
#pragma once

#include <QFont>
#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "link/hlds.h"

class QAction;
class QLabel;
class QMenu;
class QTreeView;
class TPlayerModel;

class TPlayerList : public QWidget {
  Q_OBJECT
 public:
  // designFont: the font the columns' design widths fit; a wider font widens them.
  TPlayerList(const QFont& designFont, QWidget* parent);

  // The list's columns in order: caption and design width in pixels.
  static const std::vector<std::pair<const char*, int>>& Columns();

  // The window's entries of the row popup, which the list places around its own "Macros" and
  // "Copy" submenus.
  struct TPopupActions {
    QAction* KickBan = nullptr;
    QAction* Lookup = nullptr;
    QAction* Refresh = nullptr;
    QAction* PlayerHistory = nullptr;
  };
  // Fills the row popup; returns its "Macros" submenu for the macro builder to fill.
  QMenu* BuildPopup(const TPopupActions& actions);
  QMenu* Popup() const { return ListBoxPM; }
  // The list itself: where the keyboard focus goes and what is switched on and off.
  QTreeView* View() const { return UserListView; }

  // Shows the table while the list follows the tables; false (and nothing shown) while it is
  // frozen. The bar above the list is put right either way.
  bool SetTable(const TUserInfos& table);
  // Removes every row (the console is cleared).
  void Clear();

  // Whether player tables reach the list; off while the operator works with a row.
  void SetFollowing(bool on) { UpdateUserList = on; }
  bool Following() const { return UpdateUserList; }
  // The row actions' end: the list follows the player tables again, and the bar goes.
  void Resume();
  // Whether a connection is up: only then does a frozen list say that it is paused.
  void SetConnectedCheck(std::function<bool()> connected) { FConnected = std::move(connected); }

  // The player of the row last selected (kept across tables while he is found again by his
  // whole identity); none while no row is.
  std::optional<TUserInfo> SelectedPlayer() const;
  // The player of the row selected now; none while the view selects no row.
  std::optional<TUserInfo> HighlightedPlayer() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TPlayerListAccess;  // the tests' way in (tests/common/player_list_access.h)

  // What a Copy entry puts on the clipboard from the selected row.
  enum class TCopyPart { Row, Name, Address, WonId };
  // The "Copy" submenu of the popup; its "Whole Row" entry carries Ctrl+C, which the router
  // finds while the list has the focus.
  void BuildCopyMenu();
  // The part of the selected player: the whole row tab-separated in column order, the name,
  // the address without its port, the WON ID. Empty without a selected row.
  QString CopyText(TCopyPart part) const;
  void CopySelectedUser(TCopyPart part);

  void UserListViewSelectItem(const QModelIndex& row);
  void ListBoxPMPopup();
  void UserListViewContextMenu(const QPoint& pos);
  // Shows the paused bar exactly while the list is frozen on a live connection.
  void ShowListPaused();
  // The least width of each column: the design's width, grown with the list's font where
  // that is wider than the design's.
  std::vector<int> UserColumnWidths() const;
  void LayoutUserColumns();

  TPlayerModel* FModel = nullptr;
  QTreeView* UserListView = nullptr;
  // Above the list while it stays frozen after its popup: says so, and how it follows the
  // server again.
  QLabel* ListPausedLabel = nullptr;
  QMenu* ListBoxPM = nullptr;
  QMenu* Copy1 = nullptr;  // "Copy" of ListBoxPM
  QAction* CopyRow = nullptr;
  QAction* CopyName = nullptr;
  QAction* CopyAddress = nullptr;
  QAction* CopyWonId = nullptr;
  QFont FDesignFont;
  std::function<bool()> FConnected;
  bool UpdateUserList = false;
  // The row last reported as selected; it goes with its row.
  QPersistentModelIndex SelectedUser;
};
