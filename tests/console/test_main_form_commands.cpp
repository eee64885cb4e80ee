// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on the real main window, as the daemon receives them:
// each action's line, Say and Execute on Enter, the kick and ban questions, the
// map selection, the same key in two places, and the About box.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeView>

#include "main_form_fixture.h"

using namespace console_test;

namespace {
// Each test starts with an admin connection, five players in the list and three maps on the
// daemon. A fatal failure in SetUp keeps the test body from running, so the bodies can rely on the
// rows being there.
class CommandTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    StartSim({"--players", "5", "--maps", "de_dust,cs_office,crossfire"});
    OpenConnected(kAdminSecret);
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 5; }));
  }

  // The lines sent after the ones already recorded, once at least n of them
  // arrived.
  std::vector<std::string> NewLines(std::size_t before, std::size_t n) {
    // The caller takes before ahead of its command. With before 3 and n 2 this waits for five
    // lines and returns from the fourth on. A timeout is not reported here; the caller's
    // comparison then shows the lines that are lacking. With n 0 only the fixed wait below gives a
    // stray line time to arrive.
    WaitFor([&] { return SentLines(*Sim).size() >= before + n; });
    QTest::qWait(50);  // anything sent on top of the expected lines shows up as well
    auto all = SentLines(*Sim);
    // min keeps the start inside the vector when fewer lines than before are there, which gives an
    // empty result instead of an invalid range.
    return {all.begin() + static_cast<long>(std::min(before, all.size())), all.end()};
  }

  // The daemon's map list is the same line every time, and a line that repeats the one
  // before it is dropped: a request waits until another line came in between.
  void WaitForLineOtherThanMapList() {
    ASSERT_TRUE(
        WaitFor([this] { return Form->Hlds->LastLine.find("MAPLIST") == std::string::npos; }));
  }

  // Selects a row as the operator does; returns its name, user number and WON
  // ID.
  std::array<std::string, 3> SelectRow(int index) {
    TPlayerListAccess::Select(*Form->PlayerList, index);
    const auto cell = [&](int c) {
      return TPlayerListAccess::Cell(*Form->PlayerList, index, c).toStdString();
    };
    // Columns 0, 5 and 6 of the row. KickAndBanAskFirst puts the last two into the expected lines
    // for %U and %W.
    return {cell(0), cell(5), cell(6)};
  }
};
}  // namespace

TEST_F(CommandTest, EachActionSendsItsLine) {
  struct Case {
    // A pointer to member, so the table names the action and the loop picks it out of the live
    // window with .* when its row runs.
    QAction* TWindowActions::*action;
    std::vector<std::string> lines;
  };
  // The daemon starts with voting disabled; nothing here changes that until the
  // last rows.
  const std::vector<Case> cases = {
      {&TWindowActions::DoGetStatus, {"STATS"}},   {&TWindowActions::DoStartServer, {"START"}},
      {&TWindowActions::DoStopServer, {"STOP"}},   {&TWindowActions::DoStopAll, {"STOPALL"}},
      {&TWindowActions::DoStartServer, {"START"}}, {&TWindowActions::DoRefresh, {"REFRESH"}},
      {&TWindowActions::DoGetText, {"TEXT"}},      {&TWindowActions::DoChat, {"CHAT"}},
      {&TWindowActions::DoNoText, {"NOTEXT"}},     {&TWindowActions::DoEnableVote, {"VOTEON"}},
  };
  // All rows share one connection, so their order matters: each starts from the state the one
  // before left. DoNoText comes last of the three text actions, which the checks after the loop
  // rely on.
  for (const Case& c : cases) {
    QAction* a = Form->Act().*c.action;
    SCOPED_TRACE(a->objectName().toStdString());
    const std::size_t before = SentLines(*Sim).size();
    ASSERT_TRUE(Run(a));
    EXPECT_EQ(NewLines(before, c.lines.size()), c.lines);
  }
  EXPECT_TRUE(Form->Act().DoNoText->isChecked());
  EXPECT_FALSE(Form->Act().DoChat->isChecked());
  // Voting is on now: the next UPDATE says so, and the vote actions follow the
  // state.
  ASSERT_TRUE(WaitFor([this] { return Form->Hlds->VoteState == vsEnabled; }));
  std::size_t before = SentLines(*Sim).size();
  Run(Form->Act().DoStartVote);
  EXPECT_EQ(NewLines(before, 1), (std::vector<std::string>{"STARTVOTE"}));
  // The same action sends STARTVOTE while voting is enabled and STOPVOTE while a vote runs, so the
  // running state must have reached the console before it is run again.
  ASSERT_TRUE(WaitFor([this] { return Form->Hlds->VoteState == vsRunning; }));
  before = SentLines(*Sim).size();
  Run(Form->Act().DoStartVote);
  Run(Form->Act().DoEnableVote);
  EXPECT_EQ(NewLines(before, 2), (std::vector<std::string>{"STOPVOTE", "VOTEOFF"}));
}

// Say puts "say " in front of the typed text and Execute sends it as it is. Enter on an empty
// field therefore still sends a line: "say " from the one, an empty line from the other.
TEST_F(CommandTest, SayAndExecuteSendOnEnterEmptyTextToo) {
  struct Case {
    QLineEdit* const TCommandBarAccess::*edit;
    QString typed;
    std::string line;
  };
  const std::vector<Case> cases = {
      {&TCommandBarAccess::SayEdit, "hello all", "say hello all"},
      {&TCommandBarAccess::SayEdit, "", "say "},
      {&TCommandBarAccess::ExecEdit, "mp_timelimit 30", "mp_timelimit 30"},
      {&TCommandBarAccess::ExecEdit, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    QLineEdit* edit = Form->Bar().*c.edit;
    const std::size_t before = SentLines(*Sim).size();
    QTest::keyClicks(edit, c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(NewLines(before, 1), std::vector<std::string>{c.line});
    // The field must be empty after sending; the next row types into the same field and would
    // otherwise add to the old text.
    EXPECT_EQ(edit->text(), "");
  }
}

// Walks the two steps before a kick or ban is sent: the dialog, then the confirmation. Leaving
// either one must send nothing, and a cancelled dialog must not even ask.
TEST_F(CommandTest, KickAndBanAskFirst) {
  struct Case {
    const char* name;
    bool ban;
    int minutes;
    bool dialogOk;
    bool yes;
    QString question;                // %1 the player's name
    std::vector<std::string> lines;  // %U user number, %W WON ID
  };
  // A ban of 0 minutes is asked as "forever" and is the one case that sends a second line,
  // writeid, after banid.
  const std::vector<Case> cases = {
      {"kick", false, 0, true, true, "Are you sure to Kick User: %1 ?", {"kick # %U"}},
      {"kick, No", false, 0, true, false, "Are you sure to Kick User: %1 ?", {}},
      {"ban 5",
       true,
       5,
       true,
       true,
       "Are you sure to Ban User: %1 5 minutes ?",
       {"banid 5 %W kick"}},
      {"ban for ever",
       true,
       0,
       true,
       true,
       "Are you sure to Ban User: %1 forever ?",
       {"banid 0 %W kick", "writeid"}},
      {"ban 60, No", true, 60, true, false, "Are you sure to Ban User: %1 60 minutes ?", {}},
      {"cancelled", true, 5, false, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) > 0; }));
    const auto [name, userId, wonId] = SelectRow(0);
    Answers.Log.clear();
    Answers.ConfirmAnswers = {c.yes};
    // The answer is set up before the command runs, because the log is compared right after Run
    // returns, when dialog and question must already be over.
    AnswerNextDialog(
        [&](QDialog*) {
          TDialogAccess::BanCB(*Form->Dialogs.KickDlg)->setChecked(c.ban);
          TDialogAccess::TimeSE(*Form->Dialogs.KickDlg)->setValue(c.minutes);
        },
        c.dialogOk);
    const std::size_t before = SentLines(*Sim).size();
    Run(Form->Act().DoKickBan);
    QStringList asked;
    if (!c.question.isEmpty()) asked << "confirm: " + c.question.arg(QString::fromStdString(name));
    EXPECT_EQ(Answers.Log, asked);
    std::vector<std::string> want;
    // Taken by value, so the placeholders in the table stay intact. With WON ID 77, "banid 5 %W
    // kick" becomes "banid 5 77 kick".
    for (std::string l : c.lines) {
      if (auto at = l.find("%U"); at != std::string::npos) l.replace(at, 2, userId);
      if (auto at = l.find("%W"); at != std::string::npos) l.replace(at, 2, wonId);
      want.push_back(l);
    }
    EXPECT_EQ(NewLines(before, want.size()), want);
    EXPECT_TRUE(Form->PlayerList->Following());
  }
  // The dialog keeps the operator's last choice.
  EXPECT_TRUE(TDialogAccess::BanCB(*Form->Dialogs.KickDlg)->isChecked());
  // The 5 comes from the cancelled last row, not from the ban of 60 before it: the dialog keeps
  // its values even when it is left with Cancel.
  EXPECT_EQ(TDialogAccess::TimeSE(*Form->Dialogs.KickDlg)->value(), 5);
}

TEST_F(CommandTest, WithoutSelectedRowKickAndLookupSendNothing) {
  Form->HldsParseMsg(mtUsers,
                     Form->Hlds->Server);  // no row was selected, and none is after it
  ASSERT_EQ(TPlayerListAccess::SelectedRow(*Form->PlayerList), -1);
  const std::size_t before = SentLines(*Sim).size();
  Run(Form->Act().DoKickBan);
  // With a name server set, the lookup gets past the "Set Nameserver first" notice, so the empty
  // log below is due to the missing selection alone.
  Form->Config().Dns = "127.0.0.1";
  Run(Form->Act().DoLoockupIP);
  QTest::qWait(200);
  EXPECT_EQ(SentLines(*Sim).size(), before);
  EXPECT_EQ(Answers.Log, QStringList{});
}

TEST_F(CommandTest, ChangeMapOffersTheDaemonsMaps) {
  struct Case {
    const char* name;
    int row;  // -1: none selected
    bool ok;
    std::vector<std::string> lines;
  };
  // MAPLIST is expected in each row, since the request goes out before the operator chooses. Only
  // OK with a selected map adds the changelevel line.
  const std::vector<Case> cases = {
      {"pick the second", 1, true, {"MAPLIST", "changelevel cs_office"}},
      {"OK without a map", -1, true, {"MAPLIST"}},
      {"cancel", 2, false, {"MAPLIST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitForLineOtherThanMapList();
    QStringList offered;
    AnswerNextDialog(
        [&](QDialog*) {
          QListWidget* list = TDialogAccess::MapLB(*Form->Dialogs.MapDlg);
          for (int i = 0; i < list->count(); ++i) offered << list->item(i)->text();
          if (c.row >= 0) list->setCurrentRow(c.row);
        },
        c.ok);
    const std::size_t before = SentLines(*Sim).size();
    Run(Form->Act().DoChangeMap);
    // The handler fills offered, so this waits until the dialog was really shown and had maps in
    // it.
    ASSERT_TRUE(WaitFor([&] { return !offered.isEmpty(); }));
    EXPECT_EQ(offered, (QStringList{"de_dust", "cs_office", "crossfire"}));
    EXPECT_EQ(NewLines(before, c.lines.size()), c.lines);
  }
}

TEST_F(CommandTest, MapListArrivingWhileTheDialogIsOpenRefillsIt) {
  int shown = 0;
  AnswerNextDialog([&](QDialog*) {
    ++shown;
    QListWidget* list = TDialogAccess::MapLB(*Form->Dialogs.MapDlg);
    // Emptied first, so that a count of 3 can only come from the second list.
    list->clear();
    // A second list arrives behind the open dialog: it lands in this dialog.
    WaitForLineOtherThanMapList();
    Form->Hlds->RequestMapList();
    ASSERT_TRUE(WaitFor([&] { return list->count() == 3; }));
    list->setCurrentRow(2);
  });
  const std::size_t before = SentLines(*Sim).size();
  Run(Form->Act().DoChangeMap);
  ASSERT_TRUE(WaitFor([&] { return shown == 1; }));
  QTest::qWait(200);
  // No dialog may be left open: the second list has to refill the first dialog, not bring up
  // another one behind it.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(NewLines(before, 3),
            (std::vector<std::string>{"MAPLIST", "MAPLIST", "changelevel crossfire"}));
}

TEST_F(CommandTest, CtrlSVotesFromTheSayLineAndRefreshesFromTheList) {
  struct Case {
    QWidget* focus;
    std::vector<std::string> lines;
  };
  // Voting is off at the start, so StartVote from the say line first sends VOTEON and then
  // STARTVOTE.
  const std::vector<Case> cases = {
      {Form->PlayerList->View(), {"REFRESH"}},
      {Form->Bar().SayEdit, {"VOTEON", "STARTVOTE"}},
  };
  QApplication::setActiveWindow(Form.get());
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  for (const Case& c : cases) {
    QWidget* target = c.focus;
    SCOPED_TRACE(target->objectName().toStdString());
    target->setFocus();
    ASSERT_TRUE(WaitFor([&] { return target->hasFocus(); }));
    const std::size_t before = SentLines(*Sim).size();
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(NewLines(before, c.lines.size()), c.lines);
  }
}

TEST_F(CommandTest, AboutShowsTheOneVersionLine) {
  // Runs twice, so that text added again at a second opening would show as a difference.
  for (int round = 0; round < 2; ++round) {
    QString memo;
    AnswerNextDialog(
        [&](QDialog*) { memo = TDialogAccess::Memo1(*Form->Dialogs.AboutDlg)->toPlainText(); });
    Form->Act().Info1->trigger();
    EXPECT_EQ(memo, "VERSION 0.89");
  }
}

TEST_F(CommandTest, LookupNeedsANameServerAndNamesTheAddressWhenItFails) {
  struct Case {
    const char* name;
    std::string dns;
    QString cell;
    QString noticeStart;
  };
  const std::vector<Case> cases = {
      {"no name server", "", "1.2.3.4:27005", "notice: Set Nameserver first"},
      {"not an IPv4 address", "127.0.0.1", "bot", "notice: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TServer table;
    // One made-up player whose address cell comes from the case; "bot" stands where an IPv4
    // address would be.
    table.Users = {TUserInfo{"<b>Bot</b>", "0", "0", "0:01", c.cell.toStdString(), "7", ""}};
    table.UserCount = 1;
    Form->PlayerList->SetFollowing(true);
    Form->HldsParseMsg(mtUsers, table);
    TPlayerListAccess::Select(*Form->PlayerList, 0);
    // Following is switched off by hand so that the check after Run proves the lookup turns it on
    // again, even when it fails.
    Form->PlayerList->SetFollowing(false);  // as the popup leaves it
    Form->Config().Dns = c.dns;
    Answers.Log.clear();
    Run(Form->Act().DoLoockupIP);
    EXPECT_TRUE(Form->PlayerList->Following());
    ASSERT_TRUE(WaitFor([this] { return !Answers.Log.isEmpty(); }));
    // Leaves time for a second notice to arrive, since exactly one is allowed.
    QTest::qWait(100);
    ASSERT_EQ(Answers.Log.size(), 1) << Answers.Log.join('\n').toStdString();
    EXPECT_TRUE(Answers.Log.first().startsWith(c.noticeStart)) << Answers.Log.first().toStdString();
    if (!c.dns.empty()) EXPECT_TRUE(Answers.Log.first().contains(c.cell));
  }
}
