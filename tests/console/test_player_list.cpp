// SPDX-License-Identifier: GPL-3.0-or-later
// The player list on its own, without the main window: the model over a table fed in (its
// frags order, its records, the identity that keeps a selection) and the list around it
// (freeze, paused bar, kept selection, Copy from the record).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <optional>

#include "player_list_access.h"
#include "player_tables.h"

using namespace player_tables;

namespace {

QStringList Names(const TPlayerModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << QString::fromLatin1(model.Player(r).UserName);
  return out;
}

// The table mixes plain numbers with spaces, signs, leading zeros, overflow and text. The no-break
// space and the 5 are two literals because a hex escape takes as many hex digits as follow it and
// would swallow the 5.
TEST(PlayerModel, FragsOrderTheRowsAsNumbersRead) {
  // Frags as the daemon may send them; those that are no decimal number come last, in the
  // order of the table, as do equal numbers.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"three", "3"},
      {"text", "x"},
      {"spaced", " 7 "},
      {"minus", "-1"},
      {"plus", "+4"},
      {"empty", ""},
      {"huge", "99999999999999999999"},
      {"twelve", "12"},
      {"hex", "0x10"},
      {"half", "1.5"},
      {"signs", "+-1"},
      {"nbsp",
       "\xa0"
       "5"},
      {"zeros", "007"},
      {"two", "1 2"},
      {"also3", "3"},
  };
  TPlayerModel model;
  model.SetTable(Table(table).Users);
  // Read as numbers, the rows give 12, 7, 7, 5, 4, 3, 3, -1. Outer spaces, a no-break space, one
  // plus sign and leading zeros are accepted. A number too large to hold, hex, a fraction, two
  // signs or an inner space count as no number, so they follow even the negative one.
  EXPECT_EQ(Names(model),
            (QStringList{"twelve", "spaced", "zeros", "nbsp", "plus", "three", "also3", "minus",
                         "text", "empty", "huge", "hex", "half", "signs", "two"}));
  struct Case {
    const char *a, *b;
    int order;
  };
  // A negative result puts the first player higher, so 12 against 3 gives -1. Any number, even
  // -40, goes before text, and two texts are equal, which leaves them in table order.
  for (const Case& c : {Case{"12", "3", -1}, Case{"3", "12", 1}, Case{"5", " 5", 0},
                        Case{"-40", "x", -1}, Case{"x", "", 0}}) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    TUserInfo a, b;
    a.Frags = c.a;
    b.Frags = c.b;
    EXPECT_EQ(TPlayerModel::CompareFrags(a, b), c.order);
  }
}

TEST(PlayerModel, RowsGiveTheirRecordsAndAPlayerIsFoundByHisWholeIdentity) {
  const TUserInfo amy = User("Amy", "5", "7", "111", "10.0.0.7:27005");
  const TUserInfo twin = User("Twin", "3", "", "333", "10.0.0.8:27005");
  TUserInfo amyLater = amy;  // ping, frags and time change from table to table
  amyLater.Frags = "1";
  amyLater.Ping = "999";
  TPlayerModel model;
  // Amy's 5 frags move her from the middle of the table to row 0, and the two identical records
  // take rows 1 and 2.
  const TServer server = Users({twin, amy, twin});
  EXPECT_TRUE(model.SetTable(server.Users));
  // The very table again changes nothing.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_FALSE(model.SetTable(server.Users));
  // The column of the index plays no part in finding the record; an invalid index, as below, gives
  // an empty one.
  EXPECT_EQ(model.Player(model.index(0, 3)), amy);
  EXPECT_EQ(model.data(model.index(0, 4)).toString(), "10.0.0.7:27005");
  EXPECT_EQ(model.Player(QModelIndex()), TUserInfo{});
  EXPECT_EQ(model.headerData(6, Qt::Horizontal).toString(), "WON ID");
  struct Case {
    const char* name;
    TUserInfo who;
    int row;
  };
  // The record is taken by value, so each case changes one field of its own copy and amy stays as
  // she was.
  const auto with = [](TUserInfo u, std::string TUserInfo::*field, const char* value) {
    u.*field = value;
    return u;
  };
  // Name, user number, WON ID and address must all match, while ping and frags may differ. When
  // two rows fit, the answer is -1 and not the first of them, so a selection can't jump to the
  // wrong player.
  for (const Case& c : {Case{"the same record", amy, 0}, Case{"later ping and frags", amyLater, 0},
                        Case{"another user number", with(amy, &TUserInfo::UserId, "8"), -1},
                        Case{"another WON ID", with(amy, &TUserInfo::WonId, "112"), -1},
                        Case{"another name", with(amy, &TUserInfo::UserName, "Amie"), -1},
                        Case{"another address", with(amy, &TUserInfo::UserIp, "10.0.0.9"), -1},
                        Case{"two rows fit him", twin, -1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model.RowOf(c.who), c.row);
  }
  EXPECT_EQ(changed.count(), 0);
}

// Holds a list in a bare window. The connection check reads the Connected flag each time it is
// called, so a test can drop the connection by changing the flag.
class PlayerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<QWidget>();
    List = new TPlayerList(QApplication::font(), Window.get());
    List->SetConnectedCheck([this] { return Connected; });
    List->BuildPopup({&KickBan, &Lookup, &Refresh, &History});
    List->SetFollowing(true);
    Window->resize(600, 300);
    List->resize(600, 300);
    // A child widget counts as visible only when its window is shown, and the tests wait for the
    // paused bar to become visible.
    Window->show();
  }
  QLabel* Bar() const { return TPlayerListAccess::PausedBar(*List); }

  QAction KickBan{"Kick/Ban User"}, Lookup{"Loockup IP"}, Refresh{"Refresh List"},
      History{"History of this player"};
  // Declared after the actions, so it is destroyed before them, and the list with its popup goes
  // first.
  std::unique_ptr<QWidget> Window;
  // Owned by Window as its Qt parent; the fixture must not delete it.
  TPlayerList* List = nullptr;
  bool Connected = true;
};

TEST_F(PlayerListTest, AFrozenListKeepsItsRowsAndSaysSoWhileConnected) {
  EXPECT_EQ(List->View()->accessibleName(), "Players");
  ASSERT_TRUE(List->SetTable(Table({{"a", "1"}, {"b", "5"}}).Users));
  // Row 1 is player a, because b has more frags and stands first.
  TPlayerListAccess::Select(*List, 1);
  ASSERT_EQ(List->SelectedPlayer()->UserName, "a");
  // The popup opens: the list stops following the tables.
  List->Popup()->popup(List->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(QTest::qWaitFor([this] { return List->Popup()->isVisible(); }));
  EXPECT_FALSE(List->Following());
  List->Popup()->close();
  // Closing the popup doesn't resume the list: the bar appears, and the next table is refused
  // until Resume is called.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Bar()->isVisible(); }));
  EXPECT_FALSE(List->SetTable(Table({{"c", "1"}}).Users));
  EXPECT_EQ(TPlayerListAccess::Column(*List, 0), (QStringList{"b", "a"}));
  EXPECT_EQ(List->SelectedPlayer()->UserName, "a");
  // Following again, the selection goes with its player to his new row.
  List->Resume();
  EXPECT_TRUE(Bar()->isHidden());
  ASSERT_TRUE(List->SetTable(Table({{"a", "9"}, {"b", "5"}}).Users));
  // With 9 frags player a moves from row 1 to row 0. The selection follows him and not the row
  // number, and his record is the new one.
  EXPECT_EQ(TPlayerListAccess::SelectedRows(*List), QList<int>{0});
  EXPECT_EQ(List->SelectedPlayer()->Frags, "9");
  EXPECT_EQ(List->HighlightedPlayer(), List->SelectedPlayer());
  // Frozen without a connection, the bar stays away.
  Connected = false;
  List->SetFollowing(false);
  EXPECT_FALSE(List->SetTable(Table({}).Users));
  EXPECT_TRUE(Bar()->isHidden());
  // Clear empties the list even though it is frozen and refuses tables, and the selected player
  // goes with the rows.
  List->Clear();
  EXPECT_EQ(TPlayerListAccess::RowCount(*List), 0);
  EXPECT_FALSE(List->SelectedPlayer().has_value());
}

TEST_F(PlayerListTest, CopyEntriesTakeTheSelectedPlayersRecord) {
  // The empty WON ID at the end must still leave its tab in the copied row, so the row keeps seven
  // fields. The quotes in the name are copied as they are.
  const TUserInfo jorg{"J\xf6rg \"1\"", "40", "-2", "3:05", "192.0.2.4:27005", "12", ""};
  const TUserInfo bare{"bare", "5", "1", "0:01", "lan-host", "3", "4242"};
  struct Case {
    const char* entry;
    TUserInfo player;
    QString copied;
  };
  const std::vector<Case> cases = {
      {"CopyRow", jorg, QString::fromLatin1("J\xf6rg \"1\"\t40\t-2\t3:05\t192.0.2.4:27005\t12\t")},
      {"CopyName", jorg, QString::fromLatin1("J\xf6rg \"1\"")},
      {"CopyAddress", jorg, "192.0.2.4"},
      {"CopyAddress", bare, "lan-host"},
      {"CopyWonId", bare, "4242"},
  };
  QClipboard* clipboard = QApplication::clipboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.player.UserName);
    // Several cases in a row use the same player, and a selection follows its player. Clearing
    // first makes sure that no row is selected when the entry is triggered for the first time.
    List->Clear();
    clipboard->setText("before");
    // The entry is found by its object name, not by its visible text.
    auto* entry = TPlayerListAccess::CopyMenu(*List)->findChild<QAction*>(c.entry);
    ASSERT_NE(entry, nullptr);
    List->SetTable(Users({c.player}).Users);
    // Without a selected row the clipboard keeps what it held.
    entry->trigger();
    EXPECT_EQ(clipboard->text(), "before");
    TPlayerListAccess::Select(*List, 0);
    entry->trigger();
    EXPECT_EQ(clipboard->text(), c.copied);
  }
}

}  // namespace
