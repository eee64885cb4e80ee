// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window on the real main window, against several reference daemons at once:
// one row per profile with its state, watchers only while the window watches, rows that
// follow the profiles, and a chosen row that moves the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "console/servers_window.h"
#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "history_db.h"
#include "main_form_fixture.h"
#include "settings/setup_dlg.h"

namespace console_test {
namespace {

constexpr int kLong = 30000;

class ServersWindowTest : public MainFormTest {
 protected:
  // Daemons: "alpha" and "beta" take the administrator's string, "down" serves a stopped
  // game server; "silent" accepts and never answers.
  void SetUp() override {
    MainFormTest::SetUp();
    for (auto* sim : {&Alpha, &Beta, &Down}) *sim = std::make_unique<TSimProcess>();
    ASSERT_TRUE(Alpha->Start({"--access", QString("admin=") + kAdminSecret}));
    // A seed of its own: beta's made-up players are not alpha's.
    ASSERT_TRUE(Beta->Start(
        {"--access", QString("admin=") + kAdminSecret, "--players", "3", "--seed", "77"}));
    ASSERT_TRUE(Down->Start({"--access", QString("admin=") + kAdminSecret, "--down"}));
    ASSERT_TRUE(Silent.listen(QHostAddress::LocalHost));
    QObject::connect(&Silent, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = Silent.nextPendingConnection()) Held.emplace_back(s);
    });
  }

  // With a history file, when given, as the program opens the window.
  void OpenWithProfiles(const std::string& historyFile = "") {
    WriteStore(
        {Profile("alpha", Alpha->Port(), kAdminSecret), Profile("beta", Beta->Port(), kAdminSecret),
         Profile("down", Down->Port(), kAdminSecret), Profile("refusing", Alpha->Port(), "wrong"),
         Profile("asking", Alpha->Port(), kAdminSecret, false),
         Profile("closed", ClosedPort(), kAdminSecret),
         Profile("silent", Silent.serverPort(), kAdminSecret)});
    if (historyFile.empty()) return OpenForm();
    Form = std::make_unique<TTestMainForm>();
    Form->CreateDialogs();
    Form->UseHistory(historyFile);
    Form->Timer->stop();
    Form->show();
    ASSERT_TRUE(WaitFor([this] { return Form->Started; }));
  }

  TServersWindow* OpenServers() {
    TServersWindow* w = Form->Servers().Window();
    w->Model()->RetryBaseMs = 200;
    w->Model()->AnswerTimeoutMs = 500;
    Run(Form->Act().DoServers);
    return w;
  }

  static QString CellOf(TServersWindow* w, const std::string& profile, int column) {
    const TServersModel* m = w->Model();
    return m->data(m->index(m->RowOf(profile), column)).toString();
  }

  static bool StateIs(TServersWindow* w, const std::string& profile, TWatchState state) {
    return w->Model()->RowState(w->Model()->RowOf(profile)) == state;
  }

  std::unique_ptr<TSimProcess> Alpha, Beta, Down;
  QTcpServer Silent;
  std::vector<std::unique_ptr<QTcpSocket>> Held;
};

TEST_F(ServersWindowTest, MenuEntrySitsBehindASeparatorWithItsKey) {
  OpenWithProfiles();
  const QList<QAction*> entries = Form->Act().Options1->actions();
  ASSERT_GE(entries.size(), 2);
  EXPECT_EQ(entries.last(), Form->Act().DoServers);
  EXPECT_TRUE(entries[entries.size() - 2]->isSeparator());
  EXPECT_EQ(Form->Act().DoServers->text(), "Ser&vers...");
  EXPECT_EQ(Form->Act().DoServers->shortcut(), QKeySequence("Ctrl+Shift+S"));
}

TEST_F(ServersWindowTest, EachRowShowsItsDaemonsState) {
  OpenWithProfiles();
  // Nothing is watched before the window opens.
  QTest::qWait(300);
  EXPECT_EQ(Alpha->Recorded(), QByteArray());
  EXPECT_TRUE(Held.empty());
  TServersWindow* w = OpenServers();
  struct TRowCase {
    const char* Profile;
    TWatchState State;
    const char* StateText;
  };
  const std::vector<TRowCase> rows{
      {"alpha", TWatchState::Up, "up"},
      {"beta", TWatchState::Up, "up"},
      {"down", TWatchState::ServerDown, "server down"},
      {"refusing", TWatchState::Refused, "refused"},
      {"asking", TWatchState::NoAccess, "no stored access string"},
      {"closed", TWatchState::Unreachable, "unreachable"},
      {"silent", TWatchState::Unreachable, "unreachable"},
  };
  for (const TRowCase& c : rows) {
    EXPECT_TRUE(WaitFor([&] { return StateIs(w, c.Profile, c.State); }, kLong)) << c.Profile;
    EXPECT_EQ(CellOf(w, c.Profile, TServersModel::ColState), c.StateText) << c.Profile;
  }
  EXPECT_TRUE(WaitFor([&] { return CellOf(w, "beta", TServersModel::ColPlayers) == "3/16"; }));
  EXPECT_FALSE(CellOf(w, "alpha", TServersModel::ColMap).isEmpty());
  EXPECT_EQ(CellOf(w, "alpha", TServersModel::ColAuth), "Administrator");
  EXPECT_TRUE(CellOf(w, "alpha", TServersModel::ColRoundTrip).endsWith(" ms"));
  EXPECT_TRUE(CellOf(w, "refusing", TServersModel::ColError).startsWith("access denied ("));
  EXPECT_TRUE(CellOf(w, "silent", TServersModel::ColError).startsWith("no answer"));
  EXPECT_TRUE(CellOf(w, "asking", TServersModel::ColError).isEmpty());
  // The profile that asks for its access string is not asked for it: no prompt opened.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(w->Model()->Watcher(w->Model()->RowOf("asking")), nullptr);
}

TEST_F(ServersWindowTest, FilterAndSortWorkOnTheRows) {
  OpenWithProfiles();
  TServersWindow* w = OpenServers();
  QTableView* view = TDialogAccess::ServersView(*w);
  TDialogAccess::FilterEdit(*w)->setText("ALP");
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_EQ(view->model()->index(0, TServersModel::ColName).data().toString(), "alpha");
  TDialogAccess::FilterEdit(*w)->clear();
  ASSERT_TRUE(WaitFor([&] { return CellOf(w, "alpha", TServersModel::ColPlayers) == "6/16"; }));
  ASSERT_TRUE(WaitFor([&] { return CellOf(w, "beta", TServersModel::ColPlayers) == "3/16"; }));
  // The columns, named along the top only.
  QStringList headers;
  for (int c = 0; c < view->model()->columnCount(); ++c)
    headers << view->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"Name", "Address", "State", "Map", "Players", "Time left", "Vote",
                                  "Auth", "Round trip", "Last error", "Alerts"}));
  EXPECT_FALSE(view->model()->headerData(0, Qt::Vertical).isValid());
  // A click on a column's heading sorts by it, a second click the other way round.
  QHeaderView* header = view->horizontalHeader();
  EXPECT_TRUE(header->isSortIndicatorShown());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QPoint players(header->sectionViewportPosition(TServersModel::ColPlayers) + 5, 5);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, players);
  if (header->sortIndicatorOrder() == Qt::AscendingOrder)
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, players);
  EXPECT_EQ(header->sortIndicatorSection(), TServersModel::ColPlayers);
  EXPECT_EQ(view->model()->index(0, TServersModel::ColName).data().toString(), "alpha");
  view->sortByColumn(TServersModel::ColName, Qt::DescendingOrder);
  EXPECT_EQ(view->model()->index(0, TServersModel::ColName).data().toString(), "silent");
}

TEST_F(ServersWindowTest, ClosingEndsTheWatchersUnlessKeptInTheBackground) {
  OpenWithProfiles();
  for (const bool keep : {false, true}) {
    TServersWindow* w = OpenServers();
    TDialogAccess::KeepWatchingCB(*w)->setChecked(keep);
    ASSERT_TRUE(WaitFor([&] { return StateIs(w, "alpha", TWatchState::Up); }, kLong));
    w->close();
    EXPECT_EQ(w->Model()->Watching(), keep) << keep;
    EXPECT_EQ(w->Model()->Watcher(w->Model()->RowOf("alpha")) != nullptr, keep) << keep;
    // The choice is kept for the next run.
    EXPECT_EQ(LoadServersKeepWatching(), keep);
  }
}

TEST_F(ServersWindowTest, RowsFollowAProfileDeletedOrMovedWhileWatched) {
  OpenWithProfiles();
  TServersWindow* w = OpenServers();
  ASSERT_TRUE(WaitFor([&] { return StateIs(w, "closed", TWatchState::Unreachable); }, kLong));
  ASSERT_TRUE(WaitFor([&] { return StateIs(w, "beta", TWatchState::Up); }, kLong));
  const QByteArray betaBefore = Beta->Recorded();
  // In Setup, "closed" is given beta's port.
  Form->ModCB->setCurrentIndex(Form->ModCB->findText("closed"));
  AnswerNextDialog(
      [&](QDialog* dlg) {
        auto* setup = static_cast<TSetupDlg*>(dlg);
        TDialogAccess::PortEdit(*setup)->setText(QString::number(Beta->Port()));
        TDialogAccess::OKBtn(*setup)->click();
      },
      TClose::ByFunction);
  Run(Form->Act().DoSetup);
  EXPECT_TRUE(WaitFor([&] { return StateIs(w, "closed", TWatchState::Up); }, kLong));
  // "alpha" goes, as the setup dialog's Delete MOD leaves the profiles.
  TModSettings& profiles = Form->ModSettings();
  profiles.erase(profiles.begin() + w->Model()->RowOf("alpha"));
  Form->Servers().ProfilesChanged();
  EXPECT_EQ(w->Model()->RowOf("alpha"), -1);
  EXPECT_EQ(w->Model()->rowCount(), 6);
  EXPECT_TRUE(WaitFor([&] { return StateIs(w, "closed", TWatchState::Up); }, kLong));
  EXPECT_EQ(CellOf(w, "closed", TServersModel::ColPlayers), "3/16");
  EXPECT_EQ(Beta->Recorded().size(), betaBefore.size() + qsizetype(strlen(kAdminSecret)) + 2);
}

// Delete MOD takes effect at once, so a setup closed with Cancel after it leaves no row of the
// deleted profile behind.
TEST_F(ServersWindowTest, AProfileDeletedInASetupClosedWithCancelLosesItsRow) {
  OpenWithProfiles();
  TServersWindow* w = OpenServers();
  ASSERT_GE(w->Model()->RowOf("alpha"), 0);
  const int rows = w->Model()->rowCount();
  Form->ModCB->setCurrentIndex(Form->ModCB->findText("alpha"));
  AnswerNextDialog(
      [&](QDialog* dlg) { TDialogAccess::DelModBtn(*static_cast<TSetupDlg*>(dlg))->click(); },
      TClose::Reject);
  Run(Form->Act().DoSetup);
  EXPECT_EQ(w->Model()->RowOf("alpha"), -1);
  EXPECT_EQ(w->Model()->rowCount(), rows - 1);
}

TEST_F(ServersWindowTest, AChosenRowMovesTheMainWindowToItsProfile) {
  struct TWay {
    const char* Name;
    std::function<void(QTableView*, const QModelIndex&)> Choose;
  };
  const std::vector<TWay> ways{
      {"double click",
       [](QTableView* v, const QModelIndex& i) {
         // A first press marks the row under the pointer, as a real double click's does.
         const QPoint at = v->visualRect(i).center();
         QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
       }},
      {"Enter",
       [](QTableView* v, const QModelIndex& i) {
         v->setCurrentIndex(i);
         QTest::keyClick(v, Qt::Key_Return);
       }},
  };
  OpenWithProfiles();
  TServersWindow* w = OpenServers();
  QTableView* view = TDialogAccess::ServersView(*w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (const TWay& way : ways) {
    const std::string target = way.Name == ways[0].Name ? "beta" : "alpha";
    TSimProcess& sim = target == "beta" ? *Beta : *Alpha;
    ASSERT_TRUE(WaitFor([&] { return StateIs(w, target, TWatchState::Up); }, kLong));
    const QByteArray before = sim.Recorded();
    TDialogAccess::FilterEdit(*w)->setText(QString::fromStdString(target));
    ASSERT_EQ(view->model()->rowCount(), 1);
    way.Choose(view, view->model()->index(0, TServersModel::ColName));
    EXPECT_EQ(Form->ModCB->currentText().toStdString(), target) << way.Name;
    // The main window connects (again, through the timer, when it was connected already).
    EXPECT_TRUE(WaitFor(
        [&] {
          Tick();
          return Form->Hlds->Connected() && Form->Hlds->Port() == sim.Port() &&
                 Form->Status().PanelText(0).startsWith("Connected to ");
        },
        kLong))
        << way.Name;
    // Its row now shows the main window's connection, and its watcher is gone.
    const int row = w->Model()->RowOf(target);
    EXPECT_TRUE(WaitFor(
        [&] {
          return CellOf(w, target, TServersModel::ColState) == "up (main window)" &&
                 !w->Model()->Watcher(row);
        },
        kLong))
        << way.Name;
    EXPECT_EQ(sim.Recorded().left(before.size()), before);
  }
}

// An administrator's console of its own that says one line on a daemon.
void SayOn(const TSimProcess& sim, const std::string& text) {
  THlds admin;
  admin.SetReportErrors(false);
  admin.SetHLServer("127.0.0.1");
  admin.SetHLport(sim.Port());
  admin.HLAuth = kAdminSecret;
  QObject::connect(&admin, &THlds::LinkConnected, [&] { admin.SendAuth(); });
  admin.Open();
  ASSERT_TRUE(WaitFor([&] { return admin.Server.AuthLevel == alAdmin; }, kLong));
  admin.Say(text);
  ASSERT_TRUE(admin.WaitForOutput(kLong));
  ASSERT_TRUE(WaitFor([&] { return sim.Recorded().contains(QByteArray::fromStdString(text)); }));
}

TEST_F(ServersWindowTest, AnAlertOnAWatchedServerNotifiesNamingIt) {
  OpenWithProfiles();
  // An alert that only colours the log neither counts nor notifies.
  Form->Alerts() = {TAlert{"quiet", 0x00FF00, false}, TAlert{"meteor", 0x0000FF, true}};
  Form->LogAlerts().Refresh();
  std::vector<QString> told;
  Form->Servers().OnNotify = [&](const QString& summary, const QString&) {
    told.push_back(summary);
  };
  TServersWindow* w = OpenServers();
  // The watchers ask for text, since an alert needs it.
  for (TSimProcess* sim : {Alpha.get(), Beta.get()})
    ASSERT_TRUE(WaitFor([&] { return sim->Recorded().contains("TEXT\n\r"); }, kLong));
  SayOn(*Alpha, "a METEOR falls");
  SayOn(*Alpha, "another meteor");
  SayOn(*Beta, "all quiet");
  SayOn(*Beta, "meteor here too");
  ASSERT_TRUE(WaitFor(
      [&] {
        return CellOf(w, "alpha", TServersModel::ColAlerts) == "2" &&
               CellOf(w, "beta", TServersModel::ColAlerts) == "1";
      },
      kLong));
  // Once for each server within the interval, each naming its server.
  EXPECT_EQ(told, (std::vector<QString>{"Brindlecast: \"meteor\" on alpha",
                                        "Brindlecast: \"meteor\" on beta"}));
  EXPECT_EQ(CellOf(w, "down", TServersModel::ColAlerts), "");
  // Looking at the window again starts the counts afresh.
  w->hide();
  w->show();
  EXPECT_EQ(CellOf(w, "alpha", TServersModel::ColAlerts), "");
}

TEST_F(ServersWindowTest, WatchedPlayerTablesGoToThePlayerHistoryAndNothingToTheAudit) {
  QTemporaryDir data;
  const std::string file = data.filePath("history.db").toStdString();
  OpenWithProfiles(file);
  // An alert makes the watchers ask for text: their own line, no operator's command.
  Form->Alerts() = {TAlert{"meteor", 0x0000FF, true}};
  Form->LogAlerts().Refresh();
  TServersWindow* w = OpenServers();
  std::map<std::string, TUserInfos> seen;
  for (const char* profile : {"alpha", "beta"}) {
    const TServerWatcher* watcher = w->Model()->Watcher(w->Model()->RowOf(profile));
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(WaitFor([&] { return !watcher->Server().Users.empty(); }, kLong)) << profile;
    seen[profile] = watcher->Server().Users;
  }
  ASSERT_TRUE(WaitFor([&] { return Alpha->Recorded().contains("TEXT\n\r"); }, kLong));
  Form->close();
  // The watchers ended at the close, while the recorder still wrote.
  EXPECT_FALSE(w->Model()->Watching());
  Form.reset();
  THistoryStore store(file);
  for (const auto& [profile, users] : seen) {
    for (const TUserInfo& u : users) {
      SCOPED_TRACE(profile + " " + u.UserName);
      const TPlayerRecord p = store.Player(THistoryStore::PlayerKey(u));
      ASSERT_NE(p.Id, 0);
      EXPECT_EQ(p.Profile, profile);
      EXPECT_EQ(p.Sessions, 1);
    }
  }
  // Every session ended with its watcher.
  EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM player_sessions WHERE end_ms IS NULL"),
            0);
  EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM audit"), 0);
}

}  // namespace
}  // namespace console_test
