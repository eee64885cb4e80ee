// SPDX-License-Identifier: GPL-3.0-or-later
// The "Team database" tab of Options > History... and the console's forwarding to it, on real
// widgets, a real PostgreSQL server and the window's real history file: what is entered is
// kept (the password apart from the store), Test says what failed, and the status bar tells
// when the database is lost and when it is back.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "console/history_viewer.h"
#include "console/team_database_panel.h"
#include "history/history_recorder.h"
#include "history/team_store.h"
#include "history_viewer_fixture.h"
#include "main_form_fixture.h"
#include "pg_server.h"
#include "settings/core/team_password.h"

using namespace console_test;

namespace {

TEST(TeamDatabasePanel, SetsTheEncryptionInTheConnectionString) {
  const struct {
    const char *ConnInfo, *Mode, *Made;
  } cases[] = {
      {"host=db dbname=h", "verify-full", "host=db dbname=h sslmode=verify-full"},
      {"host=db sslmode=disable dbname=h", "require", "host=db dbname=h sslmode=require"},
      {"host=db sslmode = disable", "", "host=db"},
      {"host=db\tsslmode=disable\ndbname=h", "", "host=db dbname=h"},
      {"", "verify-full", "sslmode=verify-full"},
      {"host=db application_name='a b'", "verify-ca",
       "host=db application_name='a b' sslmode=verify-ca"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TTeamDatabasePanel::WithSslMode(c.ConnInfo, c.Mode), c.Made) << c.ConnInfo;
    EXPECT_EQ(TTeamDatabasePanel::SslModeOf(c.Made), c.Mode) << c.Made;
  }
}

class TeamDatabase : public MainFormTest {
 protected:
  void StartServer() {
    START_PG_SERVER(Server);
    Db = Server.NewDatabase("team");
    ASSERT_EQ(Server.Error(), "");
  }
  std::int64_t InDatabase() {
    TTeamStore team(Db, TPgServer::Password());
    return team.AuditCount();
  }
  void Record(const std::string& bytes) {
    TAuditRecord r;
    r.AtMs = THistoryRecorder::NowMs();
    r.Profile = "valve";
    r.Kind = "execute";
    r.Bytes = bytes;
    Form->History().Recorder()->Audit(r);
    Form->History().Recorder()->Flush();
  }
  // Until the viewer has the database's answer.
  static void Settle(const THistoryViewer& viewer) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Connecting(); }, 120000));
  }
  TPgServer Server;
  std::string Db;
};

TEST_F(TeamDatabase, ThePanelKeepsWhatWasEnteredWithThePasswordApart) {
  {
    TTeamDatabasePanel panel;
    EXPECT_EQ(panel.ConnEdit->text(), "");
    EXPECT_EQ(panel.OperatorEdit->text().toStdString(), DefaultOperatorName());
    panel.ConnEdit->setText("host=db dbname=h user=ann password=oops");
    EXPECT_FALSE(panel.Save());
    EXPECT_EQ(panel.ResultLabel->text(),
              "The password goes in its own field, which is kept in the keyring, not in the "
              "connection string.");
    EXPECT_EQ(LoadTeamSettings().ConnInfo, "");
    panel.ConnEdit->setText("host=db dbname=h user=ann");
    panel.SslCB->setCurrentIndex(panel.SslCB->findData("verify-full"));
    emit panel.SslCB->activated(panel.SslCB->currentIndex());
    panel.PasswordEdit->setText("t3am");
    panel.OperatorEdit->setText("Ann");
    bool told = false;
    panel.OnSaved = [&] { told = true; };
    panel.SaveBtn->click();
    EXPECT_TRUE(told);
  }
  EXPECT_EQ(LoadTeamSettings().ConnInfo, "host=db dbname=h user=ann sslmode=verify-full");
  EXPECT_EQ(ReadTeamPassword(), "t3am");
  const QDir folder(QString::fromStdString(TKeyStore::Folder()));
  for (const QString& name : folder.entryList(QDir::Files))
    if (name != "team.password") {
      QFile f(folder.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_FALSE(f.readAll().contains("t3am")) << name.toStdString();
    }
  TTeamDatabasePanel again;
  EXPECT_EQ(again.ConnEdit->text(), "host=db dbname=h user=ann sslmode=verify-full");
  EXPECT_EQ(again.SslCB->currentData().toString(), "verify-full");
  EXPECT_EQ(again.PasswordEdit->text(), "t3am");
  EXPECT_EQ(again.OperatorEdit->text(), "Ann");
  // Emptied, the history stays in the file and the password is forgotten.
  again.ConnEdit->setText("");
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ReadTeamPassword(), "");
}

TEST_F(TeamDatabase, TestSaysWhetherTheDatabaseWorks) {
  StartServer();
  TTeamDatabasePanel panel;
  panel.ConnEdit->setText(QString::fromStdString(Db));
  const std::pair<std::string, QString> cases[] = {
      {"wrong", "The database refused the user name or password."},
      {TPgServer::Password(), "The team database works."},
  };
  for (const auto& [password, says] : cases) {
    panel.PasswordEdit->setText(QString::fromStdString(password));
    panel.TestBtn->click();
    ASSERT_TRUE(WaitFor([&] { return !panel.Testing(); }, 60000));
    EXPECT_EQ(panel.ResultLabel->text(), says);
    EXPECT_TRUE(panel.TestBtn->isEnabled());
  }
}

TEST_F(TeamDatabase, TheStatusBarTellsWhenTheDatabaseIsLostAndWhenBack) {
  StartServer();
  WriteStore({Profile("valve", 27015, "x")});
  SaveTeamSettings({Db, "ann@desk"});
  WriteTeamPassword(TPgServer::Password());
  OpenFormWithHistory(THistoryStore::DefaultFile());  // in the test's own data folder
  ASSERT_NE(Form->History().TeamForwarder(), nullptr);
  const auto status = [this] { return TWindowHistoryAccess::TeamStatus(Form->History())->text(); };
  Record("say one");
  ASSERT_TRUE(WaitFor([&] { return InDatabase() == 1; }, 60000));
  EXPECT_EQ(status(), "");

  Server.Stop();
  Record("say two");
  ASSERT_TRUE(WaitFor([&] { return !status().isEmpty(); }, 60000));
  EXPECT_TRUE(status().startsWith("The team database cannot be reached: "))
      << status().toStdString();
  ASSERT_TRUE(Server.Start()) << Server.Error();
  ASSERT_TRUE(WaitFor([&] { return status().contains("reached again"); }, 60000));
  EXPECT_EQ(InDatabase(), 2);

  // Saved without a string in the viewer's tab, the console forwards no more.
  THistoryViewer* viewer = Form->History().ShowViewer();
  ASSERT_NE(viewer, nullptr);
  viewer->TeamPanel->ConnEdit->setText("");
  ASSERT_TRUE(viewer->TeamPanel->Save());
  EXPECT_EQ(Form->History().TeamForwarder(), nullptr);
}

// The viewer reads the team's database while it answers, with each record's operator, and
// says when it shows this console's own records alone; the CSV export follows either.
TEST_F(TeamDatabase, TheViewerReadsTheTeamDatabaseAndSaysWhenItHasTheFileOnly) {
  StartServer();
  const QTemporaryDir data;
  const std::string file = data.filePath("history.db").toStdString();
  {
    THistoryStore local(file);
    local.WriteAudit({::Record(3000, "valve", "execute", "local only")});
  }
  {
    TTeamStore team(Db, TPgServer::Password());
    TTeamRecord a{"c1", 1, "ann", ::Record(1000, "valve", "kick", "kick #3", "Bob", "4242")};
    TTeamRecord b{"c2", 1, "bea", ::Record(2000, "cstrike", "say", "say hi")};
    ASSERT_EQ(team.Write({a, b}), 2);
    TTeamPlayer p;
    p.Player.Id = 1;
    p.Player.Key = "4242";
    p.Player.WonId = "4242";
    p.Player.LastName = "Bob";
    p.Player.Profile = "valve";
    p.Names = {{"Bob", 500, 900}};
    ASSERT_TRUE(team.WritePlayers({"c1", "ann", {p}, {{1, 2, "4242", "valve", "S", 500, 900}}}));
    ASSERT_TRUE(team.WritePlayers({"c2", "bea", {p}, {{7, 2, "4242", "valve", "S", 600, 1900}}}));
  }
  SaveTeamSettings({Db, "ann@desk"});
  WriteTeamPassword(TPgServer::Password());
  THistoryViewer viewer(file);
  Settle(viewer);
  const auto column = [&](THistoryPageModel* model, TAuditColumn c) {
    std::vector<std::string> cells;
    for (int r = 0; r < model->rowCount(); ++r)
      cells.push_back(model->Cell(r, static_cast<int>(c)));
    return cells;
  };
  const auto operators = [&] {
    QStringList names;
    for (int i = 0; i < viewer.OperatorCB->count(); ++i) names << viewer.OperatorCB->itemText(i);
    return names;
  };
  const auto csvOperators = [&] {
    const QString path = data.filePath("out.csv");
    EXPECT_TRUE(viewer.ExportCsv(path));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<std::string> cells;
    for (const auto& row : ReadCsv(f.readAll())) cells.push_back(row.back());
    return cells;
  };

  struct TCase {
    bool Reachable;
    QString Says;
    QStringList Operators;
    std::vector<std::string> Shown;  // the Operator column, newest first
    std::vector<std::string> Csv;    // its last column, header first
  };
  const TCase cases[] = {
      {true,
       "The records of the team database: every operator's.",
       {"All operators", "ann", "bea"},
       {"bea", "ann"},
       {"Operator", "bea", "ann"}},
      {false,
       "The team database cannot be read (No database server answers at that address.);"
       " these are this console's own records only.",
       {"All operators", "ann@desk"},
       {"ann@desk"},
       {"Operator", "ann@desk"}},
  };
  for (const TCase& c : cases) {
    if (!c.Reachable) {
      Server.Stop();
      viewer.Refresh();
      Settle(viewer);
    }
    SCOPED_TRACE(c.Reachable);
    EXPECT_EQ(viewer.ShowsTeam(), c.Reachable);
    EXPECT_EQ(viewer.SourceLabel->text(), c.Says);
    EXPECT_FALSE(viewer.SourceLabel->isHidden());
    EXPECT_EQ(operators(), c.Operators);
    EXPECT_EQ(column(viewer.Actions, TAuditColumn::Operator), c.Shown);
    EXPECT_EQ(csvOperators(), c.Csv);
    // One operator's records alone.
    viewer.OperatorCB->setCurrentIndex(viewer.OperatorCB->count() - 1);
    EXPECT_EQ(column(viewer.Actions, TAuditColumn::Operator),
              std::vector<std::string>{c.Shown.front()});
    viewer.OperatorCB->setCurrentIndex(0);
  }
  // From the team: the player whom both consoles saw, his stay counted once.
  ASSERT_TRUE(Server.Start()) << Server.Error();
  viewer.Refresh();
  Settle(viewer);
  ASSERT_TRUE(viewer.ShowsTeam());
  ASSERT_EQ(viewer.Players->rowCount(), 1);
  EXPECT_EQ(viewer.Players->Cell(0, static_cast<int>(TPlayerColumn::Sessions)), "1");
  EXPECT_EQ(viewer.Players->Cell(0, static_cast<int>(TPlayerColumn::Seconds)), "1");
  viewer.PlayersView->setCurrentIndex(viewer.Players->index(0, 0));
  EXPECT_TRUE(viewer.PlayerDetails->toPlainText().contains("kick #3"));
}

// A database address that takes the connection and never speaks: the window goes on (its
// timers fire) while the viewer says it is connecting, with the file's records, and shows
// why the database cannot be read once the attempt gives up.
TEST_F(TeamDatabase, TheViewerStaysResponsiveWhileTheDatabaseDoesNotAnswer) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost)) << silent.errorString().toStdString();
  const QTemporaryDir data;
  const std::string file = data.filePath("history.db").toStdString();
  {
    THistoryStore local(file);
    local.WriteAudit({::Record(3000, "valve", "execute", "local only")});
  }
  SaveTeamSettings({"host=127.0.0.1 port=" + std::to_string(silent.serverPort()) +
                        " dbname=team user=ann connect_timeout=3",
                    "ann@desk"});
  int ticks = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  THistoryViewer viewer(file);
  EXPECT_TRUE(viewer.Connecting());
  EXPECT_EQ(viewer.SourceLabel->text(), "Connecting to the team database ...");
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
  // The same while it is asked: a refresh does not wait either.
  viewer.Refresh();
  EXPECT_TRUE(viewer.Connecting());
  ticks = 0;
  Settle(viewer);
  // Three seconds at most of twenty milliseconds each; a loaded machine fires fewer.
  EXPECT_GE(ticks, 10);
  EXPECT_TRUE(silent.hasPendingConnections());
  EXPECT_FALSE(viewer.ShowsTeam());
  EXPECT_EQ(viewer.SourceLabel->text(),
            "The team database cannot be read (The database server did not answer in time.);"
            " these are this console's own records only.");
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
}

// "Delete older records" acts on the store shown: from the team's database, every operator's
// old records, the newer kept and the file untouched; a role that may not delete is refused
// with the database's reason, and nothing goes anywhere.
TEST_F(TeamDatabase, DeletingOldRecordsActsOnTheTeamDatabaseAsTheRoleMay) {
  StartServer();
  const QTemporaryDir data;
  const std::string file = data.filePath("history.db").toStdString();
  const std::int64_t now = THistoryRecorder::NowMs();
  const std::int64_t day = 86400000;
  {
    THistoryStore local(file);
    local.WriteAudit({::Record(now - 400 * day, "valve", "execute", "local old")});
  }
  {
    TTeamStore team(Db, TPgServer::Password());
    ASSERT_EQ(team.Write({{"c1", 1, "ann", ::Record(now - 400 * day, "valve", "kick", "old")},
                          {"c2", 1, "bea", ::Record(now - 10 * day, "valve", "say", "new")}}),
              2);
  }
  // A clerk may read and add (and look that the tables are there), not delete.
  ASSERT_EQ(Server.Exec("team",
                        "CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret';"
                        " GRANT CREATE ON SCHEMA public TO clerk;"
                        " GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA public TO clerk;"
                        " GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO clerk"),
            "");
  struct TCase {
    std::string User, Password;
    QString Says;
    std::vector<std::string> Left;  // the team's records, by their command
  };
  const TCase cases[] = {
      {"clerk",
       "clerk-secret",
       "The records could not be deleted: The team database refused the deletion: The database"
       " says: Permission denied for table audit.",
       {"say", "kick"}},
      {TPgServer::User(), TPgServer::Password(), "1 records deleted.", {"say"}},
      // Nothing left that old: none deleted, and said so.
      {TPgServer::User(), TPgServer::Password(), "0 records deleted.", {"say"}},
  };
  Answers.ConfirmAnswers = {true, true, true};
  const std::string owner = " user=" + TPgServer::User();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.User);
    std::string conninfo = Db;
    conninfo.replace(conninfo.find(owner), owner.size(), " user=" + c.User);
    SaveTeamSettings({conninfo, "ann@desk"});
    WriteTeamPassword(c.Password);
    THistoryViewer viewer(file);
    Settle(viewer);
    ASSERT_TRUE(viewer.ShowsTeam()) << viewer.SourceLabel->text().toStdString();
    viewer.DaysSE->setValue(30);
    viewer.DeleteOld();
    ASSERT_TRUE(viewer.Deleting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Deleting(); }, 120000));
    EXPECT_EQ(viewer.StateLabel->text(), c.Says);
    EXPECT_TRUE(viewer.DeleteBtn->isEnabled());
    Settle(viewer);
    std::vector<std::string> shown;
    for (int r = 0; r < viewer.Actions->rowCount(); ++r)
      shown.push_back(viewer.Actions->Cell(r, static_cast<int>(TAuditColumn::Kind)));
    EXPECT_EQ(shown, c.Left);
    EXPECT_EQ(InDatabase(), static_cast<std::int64_t>(c.Left.size()));
    EXPECT_EQ(viewer.Store()->AuditCount(), 1);  // the file's own record stays
  }
}

}  // namespace
