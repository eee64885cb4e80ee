// SPDX-License-Identifier: GPL-3.0-or-later
// The player-list popup of the real main window against the daemon, used as the operator
// uses it: a right click on a row, then an entry of the popup. The name lookup it starts
// asks a real name server (dnsmasq) for the row's address; a say macro chosen from its
// "Macros" submenu goes out with the row's values; its "Copy" submenu and Ctrl+C in the list
// put the row's cells on the clipboard.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include "dnsmasq_process.h"
#include "main_form_fixture.h"
#include "settings/key_store.h"

using namespace console_test;

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + " | ";
  return all;
}

class PopupTest : public MainFormTest {
 protected:
  // What the popup saw while it was open.
  struct TSeen {
    bool Opened = false;
    QStringList Row;  // the selected row's cells
    bool RowUnderPointer = false;
    bool ListFrozen = false;   // UpdateUserList was off
    bool PausedShown = false;  // the bar that says the list is paused was shown
    bool Clicked = false;      // the entry was there and was clicked
  };

  // Right-clicks the row at index and, once the popup is open, clicks the entry with the
  // given caption: in the popup itself, or in its submenu when one is given.
  TSeen PickFromRowPopup(int index, const QString& caption, QMenu* submenu = nullptr) {
    TSeen seen;
    const TPlayerList& list = *Form->PlayerList;
    const QPoint at = TPlayerListAccess::RowRect(list, index).center();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&, at, submenu] {
      QMenu* popup = Form->PlayerList->Popup();
      if (!popup->isVisible()) return;
      poll.stop();
      seen.Opened = true;
      seen.ListFrozen = !Form->PlayerList->Following();
      seen.PausedShown = TPlayerListAccess::PausedBar(*Form->PlayerList)->isVisible();
      if (const int row = TPlayerListAccess::SelectedRow(list); row >= 0) {
        seen.Row = TPlayerListAccess::Cells(list, row);
        seen.RowUnderPointer = TPlayerListAccess::RowRect(list, row).contains(at);
      }
      QMenu* menu = popup;
      if (submenu) {
        // Open the submenu through its entry, as the pointer would.
        QTest::mouseClick(popup, Qt::LeftButton, {},
                          popup->actionGeometry(submenu->menuAction()).center());
        if (!WaitFor([submenu] { return submenu->isVisible(); })) {
          popup->close();
          return;
        }
        menu = submenu;
      }
      for (QAction* entry : menu->actions()) {
        if (ReadCaption(entry->text()) != caption) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        seen.Clicked = true;
        break;
      }
      // A click on an entry closes the popup; nothing may leave it open.
      if (!seen.Clicked || !WaitFor([popup] { return !popup->isVisible(); })) popup->close();
    });
    poll.start();
    // The right button goes down on the row, and the desktop asks for the context menu.
    QWidget* viewport = list.View()->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuEvent);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    poll.stop();
    return seen;
  }

  // The daemon's players, once they are listed.
  void ConnectWithPlayers(int players, const QStringList& simArgs = {}) {
    StartSim(QStringList{"--players", QString::number(players)} + simArgs);
    OpenConnected(kAdminSecret);
    ASSERT_TRUE(WaitFor([&] { return TPlayerListAccess::RowCount(*Form->PlayerList) == players; }));
  }
};

TEST_F(PopupTest, LookupFromThePopupShowsTheNameServersNameForTheRow) {
  ConnectWithPlayers(5);
  // The name server knows every player's address (the cells carry the port), each under a
  // name of its own, so the answer tells which row was asked for.
  std::vector<TDnsmasqProcess::TPtrRecord> records;
  const TPlayerList& list = *Form->PlayerList;
  records.reserve(static_cast<std::size_t>(TPlayerListAccess::RowCount(list)));
  for (int i = 0; i < TPlayerListAccess::RowCount(list); ++i) {
    records.push_back({TPlayerListAccess::Cell(list, i, 4).section(':', 0, 0),
                       "player" + TPlayerListAccess::Cell(list, i, 5) + ".example.test"});
  }
  TDnsmasqProcess nameServer;
  const QString why = nameServer.Start(TDnsmasqProcess::LoopbackAddresses(100, 20), records);
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  Form->Config().Dns = nameServer.Address.toStdString();
  Answers.Log.clear();

  const TSeen seen = PickFromRowPopup(2, "Loockup IP");
  ASSERT_TRUE(seen.Opened);
  ASSERT_TRUE(seen.Clicked);
  ASSERT_EQ(seen.Row.size(), 7);
  EXPECT_TRUE(seen.RowUnderPointer);
  EXPECT_TRUE(seen.ListFrozen);
  EXPECT_TRUE(seen.Row[4].contains(':')) << seen.Row[4].toStdString();
  ASSERT_TRUE(WaitFor([this] { return !Answers.Log.isEmpty(); }));
  EXPECT_EQ(Answers.Log, QStringList{"notice: player" + seen.Row[5] + ".example.test"});
  // The lookup lets the player list follow the daemon again.
  EXPECT_TRUE(Form->PlayerList->Following());
}

// Stores a say macro.
void StoreMacro(const std::string& name, const std::string& text) {
  TKeyStore store;
  ASSERT_TRUE(store.OpenKey(std::string(kRootKey) + "\\Macros\\" + name));
  store.WriteString("macro", text);
  store.CloseKey();
}

TEST_F(PopupTest, MacroFromThePopupSaysItsTextWithTheRowsValues) {
  StoreMacro("greet", "hi %u%, ping %p%, id %i%, won %w%");
  ConnectWithPlayers(5);
  ASSERT_TRUE(Form->Act().Macros2->isEnabled());
  const TSeen seen = PickFromRowPopup(3, "greet", Form->Act().Macros2);
  ASSERT_TRUE(seen.Opened);
  ASSERT_TRUE(seen.Clicked);
  ASSERT_EQ(seen.Row.size(), 7);
  EXPECT_TRUE(seen.RowUnderPointer);
  const std::string said = "say hi " + seen.Row[0].toStdString() + ", ping " +
                           seen.Row[1].toStdString() + ", id " + seen.Row[5].toStdString() +
                           ", won " + seen.Row[6].toStdString();
  ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), said) == 1; }))
      << "sent: " << Joined(SentLines(*Sim));
  // A macro leaves the list frozen: the row the operator acts on stays.
  EXPECT_FALSE(Form->PlayerList->Following());
}

// The row's cells as each Copy entry puts them on the clipboard.
QString Expected(const QString& caption, const QStringList& row) {
  if (caption == "Whole Row") return row.join('\t');
  if (caption == "Name") return row[0];
  if (caption == "Address") return row[4].section(':', 0, 0);
  return row[6];
}

TEST_F(PopupTest, EachCopyEntryPutsItsPartOfTheRowOnTheClipboard) {
  ConnectWithPlayers(5);
  QClipboard* clipboard = QApplication::clipboard();
  const TPlayerList& list = *Form->PlayerList;
  bool sawNoWonId = false;
  // Every row, with every entry: among them a player without a WON ID, whose row ends in an
  // empty cell.
  for (int index = 0; index < TPlayerListAccess::RowCount(list); ++index) {
    for (const char* caption : {"Whole Row", "Name", "Address", "WON ID"}) {
      SCOPED_TRACE(std::to_string(index) + " " + caption);
      clipboard->setText("before");
      const TSeen seen =
          PickFromRowPopup(index, caption, TPlayerListAccess::CopyMenu(*Form->PlayerList));
      ASSERT_TRUE(seen.Opened);
      ASSERT_TRUE(seen.Clicked);
      EXPECT_TRUE(seen.RowUnderPointer);
      const int selected = TPlayerListAccess::SelectedRow(list);
      ASSERT_NE(selected, -1);
      const QStringList row = TPlayerListAccess::Cells(list, selected);
      ASSERT_EQ(row.size(), 7);
      sawNoWonId |= row[6].isEmpty();
      // The cells carry the port, the copied address does not.
      ASSERT_TRUE(row[4].contains(':')) << row[4].toStdString();
      EXPECT_EQ(clipboard->text(), Expected(caption, row));
      // Copying leaves the list frozen, as the popup left it.
      EXPECT_FALSE(Form->PlayerList->Following());
    }
  }
  EXPECT_TRUE(sawNoWonId);
}

TEST_F(PopupTest, CtrlCCopiesTheSelectedRowInTheFrozenListAndTheEditsKeepTheirOwnCopy) {
  ConnectWithPlayers(5);
  // The popup closed without a choice leaves the list frozen on the row under the pointer.
  const TSeen seen = PickFromRowPopup(2, "no such entry");
  ASSERT_TRUE(seen.Opened);
  ASSERT_FALSE(seen.Clicked);
  ASSERT_FALSE(Form->PlayerList->Following());
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText("before");
  QApplication::setActiveWindow(Form.get());
  QTreeView* view = Form->PlayerList->View();
  view->setFocus();
  ASSERT_TRUE(WaitFor([view] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  const QStringList row = TPlayerListAccess::Cells(
      *Form->PlayerList, TPlayerListAccess::SelectedRow(*Form->PlayerList));
  EXPECT_TRUE(seen.RowUnderPointer);
  EXPECT_EQ(clipboard->text(), row.join('\t'));
  EXPECT_EQ(clipboard->text().count('\t'), 6);

  // In the Say line Ctrl+C copies the edit's own selection.
  Form->Bar().SayEdit->setText("gg all");
  Form->Bar().SayEdit->setFocus();
  ASSERT_TRUE(WaitFor([this] { return Form->Bar().SayEdit->hasFocus(); }));
  Form->Bar().SayEdit->selectAll();
  QTest::keyClick(Form->Bar().SayEdit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "gg all");
}

// The popup closed without a choice, or with one that leaves the list frozen: a bar above the
// list says that it is paused for as long as it is, and is gone as soon as an action lets
// the list follow the server again. While the popup is open nothing moves the rows under it.
TEST_F(PopupTest, AListLeftFrozenSaysSoUntilItFollowsTheServerAgain) {
  StoreMacro("greet", "hi %u%");
  ConnectWithPlayers(4, {"--tick", "100"});
  QLabel* paused = TPlayerListAccess::PausedBar(*Form->PlayerList);
  EXPECT_TRUE(paused->isHidden());
  TServer other;
  other.Users = TUserInfos({TUserInfo{"only", "5", "1", "1:00", "10.0.0.1:27005", "1", "1"}});
  other.UserCount = 1;
  struct Case {
    const char* name;
    QString choice;  // in the popup, or in its submenu
    QMenu* submenu;
    std::function<void()> resume;
  };
  const std::vector<Case> cases = {
      {"no choice, then Refresh List", "no such entry", nullptr,
       [&] { Run(Form->Act().DoRefresh); }},
      {"a macro, then Kick/Ban User cancelled", "greet", Form->Act().Macros2,
       [&] {
         AnswerNextDialog(nullptr, false);
         Run(Form->Act().DoKickBan);
       }},
      {"a copy, then Loockup IP", "Name", TPlayerListAccess::CopyMenu(*Form->PlayerList),
       [&] { Run(Form->Act().DoLoockupIP); }},
      {"no choice, then File > Disconnect", "no such entry", nullptr, [&] { Disconnect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSeen seen = PickFromRowPopup(1, c.choice, c.submenu);
    ASSERT_TRUE(seen.Opened);
    EXPECT_TRUE(seen.ListFrozen);
    EXPECT_FALSE(seen.PausedShown);
    ASSERT_TRUE(WaitFor([paused] { return paused->isVisible(); }));
    EXPECT_EQ(paused->text(), "Player list paused: Refresh List (Ctrl+S in the list) resumes it");
    // A table that the frozen list lets pass by leaves the bar where it is.
    Form->HldsParseMsg(mtUsers, other);
    EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 4);
    EXPECT_TRUE(paused->isVisible());
    c.resume();
    EXPECT_TRUE(paused->isHidden());
    if (!Form->Hlds->Connected()) continue;
    // The list follows the daemon again, without the bar.
    Form->HldsParseMsg(mtUsers, other);
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 4; }));
    EXPECT_TRUE(paused->isHidden());
  }
  // Disconnected, the ticks that keep the list frozen show no bar.
  Tick(3);
  EXPECT_TRUE(paused->isHidden());
}

}  // namespace
