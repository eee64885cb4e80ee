// SPDX-License-Identifier: GPL-3.0-or-later
// The player list of the real main window: rows from the daemon's player table in frags
// order, the selection kept across tables, and the freeze while the row popup is in use;
// every action reaches the player the operator chose, or nobody.
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTreeView>
#include <optional>

#include "console/history_viewer.h"
#include "main_form_fixture.h"
#include "player_tables.h"
#include "settings/key_store.h"
#include "widgets/lcd_label.h"

using namespace console_test;
using namespace player_tables;

namespace {
QStringList Column(const TPlayerList* list, int column) {
  return TPlayerListAccess::Column(*list, column);
}
}  // namespace

TEST_F(MainFormTest, DaemonPlayersAreListedHighestFragsFirst) {
  StartSim({"--players", "12"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 12; }));
  EXPECT_EQ(Form->Panel().LCDConn->Caption(), "12");
  const QStringList frags = Column(Form->PlayerList, 2);
  for (int i = 1; i < frags.size(); ++i)
    EXPECT_GE(frags[i - 1].toInt(), frags[i].toInt()) << frags.join(' ').toStdString();
  QStringList headers;
  const QAbstractItemModel* model = Form->PlayerList->View()->model();
  for (int c = 0; c < model->columnCount(); ++c)
    headers << model->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers,
            (QStringList{"Username", "Ping", "Frags", "Time", "IP Address", "U.Nr.", "WON ID"}));
  // Every column at least as wide as its minimum.
  for (int c = 0; c < 7; ++c)
    EXPECT_GE(Form->PlayerList->View()->columnWidth(c), TPlayerList::Columns()[c].second) << c;
}

// Until a connection is up, and on every tick that finds none, tables pass the list by.
TEST_F(MainFormTest, TablesPassTheListByWithoutAConnection) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  EXPECT_FALSE(Form->PlayerList->Following());
  Form->HldsParseMsg(mtUsers, Table({{"early", "1"}}));
  EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 0);
  Form->PlayerList->SetFollowing(true);
  Tick();
  EXPECT_FALSE(Form->PlayerList->Following());
}

TEST_F(MainFormTest, FragsSortByValue) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->PlayerList->SetFollowing(true);
  Form->HldsParseMsg(
      mtUsers,
      Table(
          {{"three", "3"}, {"text", "x"}, {"minus", "-1"}, {"twelve", "12"}, {"very low", "-40"}}));
  // A cell that is no number comes after every number, negative ones included.
  EXPECT_EQ(Column(Form->PlayerList, 0),
            (QStringList{"twelve", "three", "minus", "very low", "text"}));
  EXPECT_EQ(Form->Panel().LCDConn->Caption(), " 5");
  // An empty table removes every row.
  Form->HldsParseMsg(mtUsers, Table({}));
  EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 0);
  EXPECT_EQ(Form->Panel().LCDConn->Caption(), " 0");
}

// The selected player is found again in the next table by all that tells him from another
// player: user number, WON ID, name and address. Where these fit nobody, or more than one
// row, nobody is selected.
TEST_F(MainFormTest, UpdatesKeepTheSelectedPlayerByHisWholeIdentity) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  const TUserInfo a = User("a", "1", "1", "1001", "10.0.0.1:27005");
  const TUserInfo b = User("b", "2", "2", "1002", "10.0.0.2:27005");
  const auto with = [](TUserInfo u, std::string TUserInfo::*field, const std::string& value) {
    u.*field = value;
    return u;
  };
  // Players without user numbers, and rows of one name.
  const TUserInfo alpha = User("Alpha", "5", "", "111", "10.0.0.7:27005");
  const TUserInfo bravo = User("Bravo", "3", "", "222", "10.0.0.8:27005");
  const TUserInfo player1 = User("Player", "5", "", "111", "10.0.0.7:27005");
  const TUserInfo player2 = User("Player", "3", "", "222", "10.0.0.8:27005");
  const TUserInfo amy = User("Amy", "5", "7", "111", "10.0.0.7:27005");
  const TUserInfo ben = User("Ben", "3", "7", "222", "10.0.0.8:27005");
  struct Case {
    const char* name;
    std::vector<TUserInfo> first;
    int select;  // the row selected in the first table
    std::vector<TUserInfo> next;
    std::optional<TUserInfo> selected;  // who is selected after the next table
  };
  const std::vector<Case> cases = {
      {"the same table", {a, b}, 0, {a, b}, b},
      {"he falls behind on frags", {a, b}, 0, {with(a, &TUserInfo::Frags, "9"), b}, b},
      {"a player joins, he leads",
       {a, b},
       0,
       {a, with(b, &TUserInfo::Frags, "20"), User("e", "5", "5", "1005", "10.0.0.5:27005")},
       with(b, &TUserInfo::Frags, "20")},
      {"he left", {a, b}, 0, {a}, std::nullopt},
      {"another player of his name",
       {a, b},
       0,
       {a, with(b, &TUserInfo::UserId, "3")},
       std::nullopt},
      {"he changed his name", {a, b}, 0, {a, with(b, &TUserInfo::UserName, "b2")}, std::nullopt},
      {"his address changes",
       {a, b},
       0,
       {a, with(b, &TUserInfo::UserIp, "10.0.0.9:27005")},
       std::nullopt},
      {"his WON ID changes", {a, b}, 0, {a, with(b, &TUserInfo::WonId, "1009")}, std::nullopt},
      {"nobody left", {a, b}, 0, {}, std::nullopt},
      {"two players without user numbers trade places",
       {alpha, bravo},
       0,
       {with(alpha, &TUserInfo::Frags, "3"), with(bravo, &TUserInfo::Frags, "9")},
       with(alpha, &TUserInfo::Frags, "3")},
      {"two rows of one name trade places",
       {player1, player2},
       0,
       {with(player1, &TUserInfo::Frags, "3"), with(player2, &TUserInfo::Frags, "9")},
       with(player1, &TUserInfo::Frags, "3")},
      {"one user number twice",
       {amy, ben},
       0,
       {with(amy, &TUserInfo::Frags, "3"), with(ben, &TUserInfo::Frags, "9")},
       with(amy, &TUserInfo::Frags, "3")},
      {"he cannot be told from another row",
       {player1, with(player1, &TUserInfo::Frags, "3")},
       1,
       {with(player1, &TUserInfo::Frags, "3"), with(player1, &TUserInfo::Frags, "9")},
       std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Form->PlayerList->SetFollowing(true);
    Form->PlayerList->Clear();
    Form->HldsParseMsg(mtUsers, Users(k.first));
    TPlayerListAccess::Select(*Form->PlayerList, k.select);
    ASSERT_NE(TPlayerListAccess::SelectedRow(*Form->PlayerList), -1);
    Form->HldsParseMsg(mtUsers, Users(k.next));
    const QList<int> selected = TPlayerListAccess::SelectedRows(*Form->PlayerList);
    const int row = TPlayerListAccess::SelectedRow(*Form->PlayerList);
    const std::optional<TUserInfo> player = Form->PlayerList->SelectedPlayer();
    if (!k.selected) {
      EXPECT_EQ(TPlayerListAccess::SelectedRow(*Form->PlayerList), -1);
      EXPECT_FALSE(player.has_value());
      EXPECT_TRUE(selected.isEmpty());
      continue;
    }
    ASSERT_TRUE(player.has_value());
    EXPECT_EQ(*player, *k.selected);
    EXPECT_EQ(selected, QList<int>{row});
    // The row shows the player it stands for.
    EXPECT_EQ(TPlayerListAccess::Cell(*Form->PlayerList, row, 0).toStdString(),
              k.selected->UserName);
    EXPECT_EQ(TPlayerListAccess::Cell(*Form->PlayerList, row, 6).toStdString(), k.selected->WonId);
  }
}

TEST_F(MainFormTest, KickFromTheMainMenuFindsThePlayerSelectedBeforeUpdates) {
  StartSim({"--players", "5", "--tick", "100"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 5; }));
  TPlayerListAccess::Select(*Form->PlayerList, 2);
  const QString name = TPlayerListAccess::Cell(*Form->PlayerList, 2, 0);
  const std::string id = TPlayerListAccess::Cell(*Form->PlayerList, 2, 5).toStdString();
  // Several player tables arrive before the operator reaches the menu.
  int tables = 0;
  Form->OnUserListShown = [&tables] { ++tables; };
  ASSERT_TRUE(WaitFor([&tables] { return tables >= 3; }));
  const int selected = TPlayerListAccess::SelectedRow(*Form->PlayerList);
  ASSERT_NE(selected, -1);
  EXPECT_EQ(TPlayerListAccess::Cell(*Form->PlayerList, selected, 0), name);
  Answers.ConfirmAnswers = {true};
  AnswerNextDialog([](QDialog*) {}, true);
  Run(Form->Act().DoKickBan);
  ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), "kick # " + id) == 1; }));
  EXPECT_EQ(Answers.Log, QStringList{"confirm: Are you sure to Kick User: " + name + " ?"});
}

TEST_F(MainFormTest, PopupFreezesTheListUntilRefresh) {
  StartSim({"--players", "4", "--tick", "100"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 4; }));
  // The row popup opens: the list keeps its rows even when the daemon's table changes.
  Form->PlayerList->Popup()->popup(Form->mapToGlobal(QPoint(20, 200)));
  ASSERT_TRUE(WaitFor([this] { return Form->PlayerList->Popup()->isVisible(); }));
  Form->PlayerList->Popup()->close();
  EXPECT_FALSE(Form->PlayerList->Following());
  TServer shrunk = Table({{"only", "1"}});
  Form->HldsParseMsg(mtUsers, shrunk);
  EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 4);
  EXPECT_EQ(Form->Panel().LCDConn->Caption(), " 4");
  // Refresh List lets the next table through.
  Run(Form->Act().DoRefresh);
  EXPECT_TRUE(Form->PlayerList->Following());
  Form->HldsParseMsg(mtUsers, shrunk);
  EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 1);
  ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), "REFRESH") == 1; }));
}

TEST_F(MainFormTest, RightClickSelectsTheRowBeforeThePopupOpens) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->PlayerList->SetFollowing(true);
  Form->HldsParseMsg(mtUsers, Table({{"first", "9"}, {"second", "5"}, {"third", "1"}}));
  const int second = 1;
  const QPoint at = TPlayerListAccess::RowRect(*Form->PlayerList, second).center();
  bool popupSawRow = false;
  QTimer::singleShot(50, [&] {
    popupSawRow = TPlayerListAccess::SelectedRow(*Form->PlayerList) == second &&
                  !Form->PlayerList->Following();
    Form->PlayerList->Popup()->close();
  });
  emit Form->PlayerList->View()->customContextMenuRequested(at);
  EXPECT_TRUE(popupSawRow);
  EXPECT_EQ(TPlayerListAccess::SelectedRow(*Form->PlayerList), second);
}

namespace {
// A daemon of the test's own, for player tables that the reference daemon never sends: it
// grants administration, sends the tables the test gives and keeps the lines the console
// sends.
class TTablePeer : public QObject {
 public:
  TTablePeer() {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        FClient = socket;
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { FReceived += socket->readAll(); });
        socket->write(
            "{type INIT} {name Peer} {ip 127.0.0.1} {port 27015} {max 8} {up 1} {auth 2}\r\n");
      }
    });
    FServer.listen(QHostAddress::LocalHost, 0);
  }
  quint16 Port() const { return FServer.serverPort(); }

  // An UPDATE with these players, column by column; an empty field goes out as "{}".
  void SendTable(const std::vector<TUserInfo>& users) {
    std::string data;
    const std::pair<const char*, std::string TUserInfo::*> columns[] = {
        {"users", &TUserInfo::UserName}, {"pings", &TUserInfo::Ping},
        {"frags", &TUserInfo::Frags},    {"times", &TUserInfo::UserTime},
        {"ips", &TUserInfo::UserIp},     {"userid", &TUserInfo::UserId},
        {"wonid", &TUserInfo::WonId}};
    for (const auto& [key, field] : columns) {
      std::string list;
      for (const TUserInfo& u : users) list += (list.empty() ? "{" : " {") + u.*field + "}";
      data += std::string(data.empty() ? "" : " ") + "{" + key + " {" + list + "}}";
    }
    FClient->write(
        QByteArray::fromStdString("{type UPDATE} {up 1} {time 600} {data {" + data + "}}\r\n"));
  }

  // The lines the console sent since the last call, up to a line of its own that the console
  // is made to send last, so that nothing of them can be still on its way.
  QStringList TakeSentUntil(THlds& hlds) {
    const QByteArray mark = "-- mark " + QByteArray::number(++FMarks) + " --";
    hlds.Exec(mark.toStdString());
    if (!WaitFor([&] { return FReceived.contains(mark + "\n\r"); })) return {"no mark"};
    const qsizetype end = FReceived.indexOf(mark + "\n\r");
    QStringList lines;
    for (qsizetype from = 0; from < end;) {
      const qsizetype next = FReceived.indexOf("\n\r", from);
      lines << "sent: " + QString::fromLatin1(FReceived.mid(from, next - from));
      from = next + 2;
    }
    FReceived.remove(0, end + mark.size() + 2);
    return lines;
  }

 private:
  QTcpServer FServer;
  QPointer<QTcpSocket> FClient;
  QByteArray FReceived;
  int FMarks = 0;
};

// Answers the kick or ban dialog while the scope lasts, as an operator would: ban or not,
// for these minutes, then OK.
class TKickAnswer {
 public:
  TKickAnswer(bool ban, int minutes) {
    QObject::connect(&FPoll, &QTimer::timeout, [this, ban, minutes] {
      auto* dlg = qobject_cast<TKickDlg*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      Seen = true;
      TDialogAccess::BanCB(*dlg)->setChecked(ban);
      TDialogAccess::TimeSE(*dlg)->setValue(minutes);
      dlg->accept();
    });
    FPoll.start(20);
  }
  bool Seen = false;

 private:
  QTimer FPoll;
};
}  // namespace

// A player table moves another player without a user number into the selected row: every
// action on the selected player reaches the one the operator chose. When the next table
// holds two rows that fit him alike, nobody is selected and the actions reach nobody.
TEST_F(MainFormTest, ActionsReachTheChosenPlayerOrNobody) {
  {
    TKeyStore store;
    ASSERT_TRUE(store.OpenKey(std::string(kRootKey) + "\\Macros\\greet"));
    store.WriteString("macro", "hi %u% %w%");
    store.CloseKey();
  }
  TTablePeer peer;
  WriteStore({Profile("valve", peer.Port(), kAdminSecret)});
  QTemporaryDir data;
  Form = std::make_unique<TTestMainForm>();
  Form->CreateDialogs();
  Form->UseHistory(data.filePath("history.db").toStdString());
  Form->Timer->stop();
  Form->show();
  ASSERT_TRUE(WaitFor([this] { return Form->Started; }));
  ConnectAndWaitForInit();
  ASSERT_EQ(peer.TakeSentUntil(*Form->Hlds), QStringList{QString("sent: ") + kAdminSecret});
  // Addresses that are no IPv4 address: the lookup then ends at once, naming the address.
  Form->Config().Dns = "127.0.0.1";
  const TUserInfo alpha = User("Alpha", "9", "", "111", "lan-alpha:27005");
  const TUserInfo bravo = User("Bravo", "1", "", "222", "lan-bravo:27005");
  const TUserInfo twin = User("Twin", "5", "", "333", "lan-twin:27005");

  QClipboard* clipboard = QApplication::clipboard();
  struct Action {
    const char* name;
    std::function<void()> run;
    QStringList onAlpha;  // what it did with Alpha selected
    QStringList onNobody;
  };
  QStringList dialogs;  // the kick or ban dialogs the action opened
  const auto kickBan = [&](bool ban, int minutes) {
    return [&, ban, minutes] {
      TKickAnswer answer(ban, minutes);
      Answers.ConfirmAnswers = {true};
      Run(Form->Act().DoKickBan);
      if (answer.Seen) dialogs << "kick dialog";
    };
  };
  const std::vector<Action> actions = {
      {"kick",
       kickBan(false, 0),
       {"kick dialog", "confirm: Are you sure to Kick User: Alpha ?", "sent: kick # "},
       {}},
      {"ban",
       kickBan(true, 5),
       {"kick dialog", "confirm: Are you sure to Ban User: Alpha 5 minutes ?",
        "sent: banid 5 111 kick"},
       {}},
      {"lookup",
       [&] { Run(Form->Act().DoLoockupIP); },
       {"notice: No host name found for lan-alpha:27005: not an IPv4 address"},
       {}},
      {"macro",
       [&] { Form->Act().Macros2->actions().first()->trigger(); },
       {"sent: say hi Alpha 111"},
       {"sent: say hi %u% %w%"}},
      {"copy row",
       [&] {
         TPlayerListAccess::CopyMenu(*Form->PlayerList)->findChild<QAction*>("CopyRow")->trigger();
       },
       {"clipboard: Alpha\t50\t1\t12:00\tlan-alpha:27005\t\t111"},
       {}},
      {"copy WON ID",
       [&] {
         TPlayerListAccess::CopyMenu(*Form->PlayerList)
             ->findChild<QAction*>("CopyWonId")
             ->trigger();
       },
       {"clipboard: 111"},
       {}},
      {"history of this player", [&] { Run(Form->Act().DoPlayerHistory); }, {"history: 111"}, {}},
  };
  const auto viewer = [this] { return TWindowHistoryAccess::Viewer(Form->History()); };
  const auto runAll = [&](bool chosen) {
    for (const Action& a : actions) {
      SCOPED_TRACE(a.name);
      Answers.Log.clear();
      dialogs.clear();
      clipboard->setText("before");
      if (viewer()) viewer()->hide();
      a.run();
      // The console's own line behind the action's lines also lets a lookup end.
      const QStringList sent = peer.TakeSentUntil(*Form->Hlds);
      QStringList did = dialogs + Answers.Log + sent;
      if (clipboard->text() != "before") did << "clipboard: " + clipboard->text();
      if (viewer() && viewer()->isVisible()) did << "history: " + viewer()->SearchEdit->text();
      EXPECT_EQ(did, chosen ? a.onAlpha : a.onNobody);
    }
  };

  peer.SendTable({alpha, bravo});
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 2; }));
  TPlayerListAccess::Select(*Form->PlayerList, 0);
  ASSERT_EQ(Form->PlayerList->SelectedPlayer(), alpha);
  // Bravo overtakes him: the row that showed Alpha shows Bravo now.
  TUserInfo bravoAhead = bravo, alphaBehind = alpha;
  bravoAhead.Frags = "20";
  alphaBehind.Frags = "1";
  peer.SendTable({alphaBehind, bravoAhead});
  ASSERT_TRUE(
      WaitFor([this] { return TPlayerListAccess::Cell(*Form->PlayerList, 0, 0) == "Bravo"; }));
  ASSERT_EQ(Form->PlayerList->SelectedPlayer(), alphaBehind);
  runAll(true);

  // Two rows that nothing tells apart.
  peer.SendTable({twin, twin});
  ASSERT_TRUE(
      WaitFor([this] { return TPlayerListAccess::Cell(*Form->PlayerList, 0, 0) == "Twin"; }));
  TPlayerListAccess::Select(*Form->PlayerList, 1);
  TUserInfo twinAhead = twin;
  twinAhead.Frags = "8";
  peer.SendTable({twin, twinAhead});
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::Cell(*Form->PlayerList, 0, 2) == "8"; }));
  ASSERT_EQ(TPlayerListAccess::SelectedRow(*Form->PlayerList), -1);
  runAll(false);
}
