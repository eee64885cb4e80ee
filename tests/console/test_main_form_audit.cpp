// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail and the player history of the real main window against the reference
// daemon: every kind of command the operator gives is recorded with the bytes the daemon
// received, the player it was for and the macro or script that sent it; players are kept
// across connections.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTreeView>

#include "db/sqlite_db.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_db.h"
#include "main_form_fixture.h"

using namespace console_test;

namespace {

// One audit row in the form the tests compare. The defaulted equality covers all six strings, so a
// row with the right bytes but the wrong player or source still fails.
struct TAudited {
  std::string Kind, Bytes, TargetName, TargetWonId, SourceName, SourceFile;
  bool operator==(const TAudited&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TAudited. Without it a failed comparison would dump raw bytes instead of fields.
void PrintTo(const TAudited& a, std::ostream* os) {
  *os << "{" << a.Kind << " | " << a.Bytes << " | " << a.TargetName << " | " << a.TargetWonId
      << " | " << a.SourceName << " | " << a.SourceFile << "}";
}

class AuditTest : public MainFormTest {
 protected:
  // The base fixture is set up first. File only names a path inside the temporary folder; nothing
  // is created there yet, which lets a test put something else in its place before the form opens.
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(FData.isValid());
    File = FData.filePath("history.db").toStdString();
  }

  // This overload hides the base one of the same name, hence the qualified call.
  void OpenFormWithHistory() { MainFormTest::OpenFormWithHistory(File); }

  // Reads the trail back through a store of its own on the same file, in the order of the row ids.
  // Call it after the form is closed, when the pending records have been written.
  std::vector<TAudited> Audit() {
    THistoryStore store(File);
    std::vector<TAudited> out;
    const auto db = HistoryDb(store);
    TSqliteDb::TStatement q(*db,
                            "SELECT kind, bytes, target_name, target_wonid, source_name,"
                            " source_file FROM audit ORDER BY id");
    while (q.Step())
      out.push_back({q.Bytes(0), q.Bytes(1), q.Bytes(2), q.Bytes(3), q.Bytes(4), q.Bytes(5)});
    return out;
  }

  // Selects a row as the operator does and gives its cells.
  TUserInfo SelectRow(int index) {
    TPlayerListAccess::Select(*Form->PlayerList, index);
    // The cells are taken in column order, 0 to 6, and fill the first members of TUserInfo by
    // position, so the columns and those members must keep the same order.
    auto cell = [&](int c) {
      return TPlayerListAccess::Cell(*Form->PlayerList, index, c).toLatin1().toStdString();
    };
    return TUserInfo{cell(0), cell(1), cell(2), cell(3), cell(4), cell(5), cell(6)};
  }

  // The answers are set up before the action runs, because the dialog is answered while the action
  // is under way. The callback holds references to the parameters and so must not outlive this
  // call.
  void KickOrBan(bool ban, int minutes) {
    Answers.ConfirmAnswers = {true};
    AnswerNextDialog(
        [&](QDialog*) {
          TDialogAccess::BanCB(*Form->Dialogs.KickDlg)->setChecked(ban);
          TDialogAccess::TimeSE(*Form->Dialogs.KickDlg)->setValue(minutes);
        },
        true);
    Run(Form->Act().DoKickBan);
  }

  // Compares the caption as ReadCaption gives it, not the raw action text. Gives null when no
  // entry matches, so callers assert before triggering it.
  static QAction* Entry(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions())
      if (ReadCaption(a->text()) == name) return a;
    return nullptr;
  }

  std::string File;

 private:
  QTemporaryDir FData;
};

}  // namespace

TEST_F(AuditTest, EveryCommandIsAuditedWithTheBytesTheDaemonGot) {
  QTemporaryDir scripts;
  const QString script = scripts.filePath("server.cfg");
  {
    // The inner block closes the file, so both lines are on disk before the script is run.
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sv_gravity 800\r\nrcon_password s3cret\r\n");
  }
  {
    // The macro and the script are stored before the form opens, and are later looked up in its
    // menus by their key names, "greet" and "server".
    TKeyStore store;
    ASSERT_TRUE(store.OpenKey(std::string(kRootKey) + "\\Macros\\greet"));
    store.WriteString("macro", "hi %u%");
    store.CloseKey();
    ASSERT_TRUE(store.OpenKey(std::string(kRootKey) + "\\Scripts\\server"));
    store.WriteString("script", script.toStdString());
    store.CloseKey();
  }
  StartSim({"--players", "5"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenFormWithHistory();
  ConnectAndWaitForInit();
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 5; }));
  // Taken after the connection has settled, so that what the console sends by itself while
  // connecting stays out of the comparison.
  const std::size_t sentAtStart = SentLines(*Sim).size();

  // The cells are copied before the kick, since the row goes away with the player.
  const TUserInfo kicked = SelectRow(0);
  KickOrBan(false, 0);
  // Without this wait, row 0 could still be the kicked player when the next one is selected for
  // the ban.
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 4; }));
  const TUserInfo banned = SelectRow(0);
  KickOrBan(true, 5);
  Form->Bar().SayEdit->setText("hello \"all\"");
  QTest::keyClick(Form->Bar().SayEdit, Qt::Key_Return);
  Form->Bar().ExecEdit->setText("sv_cheats 0");
  QTest::keyClick(Form->Bar().ExecEdit, Qt::Key_Return);
  Form->Bar().ExecEdit->setText("  rcon_password s3cret");
  QTest::keyClick(Form->Bar().ExecEdit, Qt::Key_Return);
  Run(Form->Act().DoGetStatus);
  // Five players less the kicked and the banned one leave three. Only then do rows 1 and 2 stand
  // for players who remain.
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 3; }));
  // The selected row supplies the macro's player: "hi %u%" goes out as "say hi " followed by this
  // name.
  const TUserInfo greeted = SelectRow(1);
  QAction* macro = Entry(Form->Act().Macro1, "greet");
  ASSERT_NE(macro, nullptr);
  macro->trigger();
  QAction* run = Entry(Form->Act().Script1, "server");
  ASSERT_NE(run, nullptr);
  run->trigger();
  Form->Config().Dns = "127.0.0.1";
  const TUserInfo looked = SelectRow(2);
  Run(Form->Act().DoLoockupIP);

  // In the order the actions were given. The 5 in the ban line is the minutes entered in the
  // dialog, and the macro and script rows also carry the name of their source.
  const std::vector<TAudited> want = {
      {"kick", "kick # " + kicked.UserId, kicked.UserName, kicked.WonId, "", ""},
      {"ban", "banid 5 " + banned.WonId + " kick", banned.UserName, banned.WonId, "", ""},
      {"say", "say hello \"all\"", "", "", "", ""},
      {"execute", "sv_cheats 0", "", "", "", ""},
      // Leading blanks: the first word is still kept, and only what follows it hidden.
      {"execute", "  rcon_password (hidden)", "", "", "", ""},
      {"status", "STATS", "", "", "", ""},
      {"macro", "say hi " + greeted.UserName, greeted.UserName, greeted.WonId, "greet", ""},
      {"script line", "sv_gravity 800", "", "", "server", script.toStdString()},
      {"script line", "rcon_password (hidden)", "", "", "server", script.toStdString()},
      {"lookup", looked.UserIp, looked.UserName, looked.WonId, "", ""},
  };
  // Everything the daemon received after the start, as the audit keeps it.
  ASSERT_TRUE(WaitFor([&] { return SentLines(*Sim).size() >= sentAtStart + 9; }));
  const std::vector<std::string> sent = SentLines(*Sim);
  std::vector<std::string> received;
  // The daemon gets the password in clear while the trail hides it, so each received line goes
  // through the same masking first: "rcon_password s3cret" becomes "rcon_password (hidden)".
  for (std::size_t i = sentAtStart; i < sent.size(); ++i)
    received.push_back(THistoryLink::Audited(sent[i]));
  std::vector<std::string> auditedSent;
  // A lookup is audited but sends the daemon nothing, so nine of the ten expected rows are
  // compared with the received lines.
  for (const TAudited& a : want)
    if (a.Kind != "lookup") auditedSent.push_back(a.Bytes);
  EXPECT_EQ(received, auditedSent);

  // A normal close writes everything at once.
  Form->close();
  EXPECT_EQ(Audit(), want);
  THistoryStore store(File);
  EXPECT_EQ(store.Player(THistoryStore::PlayerKey(kicked)).Kicks, 1);
  EXPECT_EQ(store.Player(THistoryStore::PlayerKey(banned)).Bans, 1);
  // The profile and the daemon's address go with every record.
  const std::string sameDaemon =
      "SELECT count(*) FROM audit WHERE profile=CAST('valve' AS BLOB) AND port=" +
      std::to_string(Sim->Port());
  // The cast matters: SQLite never holds a TEXT value equal to a BLOB, so a plain 'valve' would
  // not match a profile stored as bytes.
  EXPECT_EQ(HistoryDb(store)->QueryInt(sameDaemon.c_str()), static_cast<std::int64_t>(want.size()));
}

// The access string may stand anywhere in a line. Everything after the first word is then hidden,
// so "echo", the string and "again" are kept as "echo (hidden)".
TEST_F(AuditTest, ALineHoldingTheAccessStringIsInNoHistory) {
  StartSim({"--players", "2"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenFormWithHistory();
  ConnectAndWaitForInit();
  const std::size_t before = SentLines(*Sim).size();
  struct TCase {
    QLineEdit* Edit;
    QString Typed;
    std::string Audited;
  };
  const std::vector<TCase> cases{
      {Form->Bar().SayEdit, QString("my key is ") + kAdminSecret, "say (hidden)"},
      {Form->Bar().ExecEdit, QString("echo ") + kAdminSecret + " again", "echo (hidden)"},
      {Form->Bar().ExecEdit, "sv_gravity 800", "sv_gravity 800"},
  };
  std::vector<TAudited> want;
  for (const TCase& c : cases) {
    c.Edit->setText(c.Typed);
    QTest::keyClick(c.Edit, Qt::Key_Return);
    want.push_back({c.Edit == Form->Bar().SayEdit ? "say" : "execute", c.Audited, "", "", "", ""});
  }
  // The daemon gets every line as typed.
  ASSERT_TRUE(WaitFor([&] { return SentLines(*Sim).size() >= before + cases.size(); }));
  Form->close();
  EXPECT_EQ(Audit(), want);
  THistoryStore store(File);
  // The masked lines are left out of the recalled commands altogether, rather than kept there in
  // their hidden form.
  EXPECT_EQ(store.Commands("valve", "exec"), std::vector<std::string>{"sv_gravity 800"});
  EXPECT_EQ(store.Commands("valve", "say"), std::vector<std::string>{});
  // SQLite's write-ahead log can hold pages not yet copied into the main file, so its bytes are
  // searched too. It need not exist, and a file that can't be opened is skipped.
  for (const char* extra : {"", "-wal"}) {
    QFile f(QString::fromStdString(File + extra));
    if (!f.open(QIODevice::ReadOnly)) continue;
    EXPECT_FALSE(f.readAll().contains(kAdminSecret)) << extra;
  }
}

TEST_F(AuditTest, PlayersAreKeptAcrossConnections) {
  StartSim({"--players", "4"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenFormWithHistory();
  std::vector<TUserInfo> first;
  for (int session = 0; session < 2; ++session) {
    ConnectAndWaitForInit();
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 4; }));
    // The players are noted in the first session only; the checks after the second one look them
    // up by the key made from those cells.
    if (session == 0)
      for (int i = 0; i < 4; ++i) first.push_back(SelectRow(i));
    Disconnect();
  }
  Form->close();
  THistoryStore store(File);
  for (const TUserInfo& u : first) {
    SCOPED_TRACE(u.UserName);
    const TPlayerRecord p = store.Player(THistoryStore::PlayerKey(u));
    // The checks below build on this id, so a player without a record stops the test here.
    ASSERT_NE(p.Id, 0);
    // The player stayed on the server while the console reconnected: one stay, not one
    // session per connection.
    EXPECT_EQ(p.Sessions, 1);
    EXPECT_EQ(p.Profile, "valve");
    EXPECT_EQ(store.PlayerNames(p.Id), std::vector<std::string>{u.UserName});
    // It ended with the last connection.
    EXPECT_EQ(
        HistoryDb(store)->QueryInt(("SELECT count(*) FROM player_sessions WHERE end_ms IS NULL"
                                    " AND player=" +
                                    std::to_string(p.Id))
                                       .c_str()),
        0);
  }
}

TEST_F(AuditTest, AHistoryThatCannotBeKeptIsToldOnceAndTheConsoleGoesOn) {
  // A folder where the file should be: nothing can be opened there.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(File)));
  StartSim({"--players", "2"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenFormWithHistory();
  // The notice is awaited before any connection is made, so it has to come from opening the
  // history and not from the first command.
  ASSERT_TRUE(WaitFor([this] { return Answers.Log.size() == 1; }));
  EXPECT_TRUE(Answers.Log.first().startsWith("notice: The history cannot be kept"))
      << Answers.Log.first().toStdString();
  ConnectAndWaitForInit();
  const std::size_t before = SentLines(*Sim).size();
  Run(Form->Act().DoGetStatus);
  // Exactly one more line: the command still reaches the daemon, once, although no history is
  // kept.
  ASSERT_TRUE(WaitFor([&] { return SentLines(*Sim).size() == before + 1; }));
  EXPECT_EQ(SentLines(*Sim).back(), "STATS");
  Form->close();
  // Still the single notice from the start, after connecting, sending a command and closing.
  EXPECT_EQ(Answers.Log.size(), 1);
}
