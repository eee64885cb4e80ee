// The player list of the real main window: rows from the daemon's player table in frags
// order, the selection, and the freeze while the row popup is in use.
#include <QMenu>
#include <QTreeWidget>

#include "main_form_fixture.h"
#include "widgets/lcd_label.h"

using namespace console_test;

namespace {
TServer Table(const std::vector<std::pair<std::string, std::string>>& nameAndFrags) {
  TServer s;
  int id = 1;
  for (const auto& [name, frags] : nameAndFrags) {
    TUserInfo u;
    u.UserName = name;
    u.Ping = "50";
    u.Frags = frags;
    u.UserTime = "12:00";
    u.UserIp = "10.0.0." + std::to_string(id) + ":27005";
    u.UserId = std::to_string(id);
    u.WonId = std::to_string(1000 + id);
    s.Users.push_back(u);
    ++id;
  }
  s.UserCount = static_cast<std::int32_t>(s.Users.size());
  return s;
}

QStringList Column(const QTreeWidget* list, int column) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
  return out;
}
}  // namespace

TEST_F(MainFormTest, DaemonPlayersAreListedHighestFragsFirst) {
  StartSim({"--players", "12"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 12; }));
  EXPECT_EQ(Form->LCDConn->Caption(), "12");
  const QStringList frags = Column(Form->UserListView, 2);
  for (int i = 1; i < frags.size(); ++i)
    EXPECT_GE(frags[i - 1].toInt(), frags[i].toInt()) << frags.join(' ').toStdString();
  QStringList headers;
  for (int c = 0; c < Form->UserListView->columnCount(); ++c)
    headers << Form->UserListView->headerItem()->text(c);
  EXPECT_EQ(headers,
            (QStringList{"Username", "Ping", "Frags", "Time", "IP Address", "U.Nr.", "WON ID"}));
  // Every column at least as wide as its minimum.
  for (int c = 0; c < 7; ++c)
    EXPECT_GE(Form->UserListView->columnWidth(c), TMainForm::UserColumns()[c].second) << c;
}

TEST_F(MainFormTest, FragsSortByValue) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  Form->HldsParseMsg(mtUsers, Table({{"three", "3"}, {"minus", "-1"}, {"twelve", "12"}}));
  EXPECT_EQ(Column(Form->UserListView, 0), (QStringList{"twelve", "three", "minus"}));
  EXPECT_EQ(Form->LCDConn->Caption(), " 3");
  // An empty table removes every row.
  Form->HldsParseMsg(mtUsers, Table({}));
  EXPECT_EQ(Form->UserListView->topLevelItemCount(), 0);
  EXPECT_EQ(Form->LCDConn->Caption(), " 0");
}

TEST_F(MainFormTest, RebuildForgetsTheSelectedRow) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  Form->HldsParseMsg(mtUsers, Table({{"a", "1"}, {"b", "2"}}));
  Form->UserListView->setCurrentItem(Form->UserListView->topLevelItem(1));
  ASSERT_NE(Form->SelectedUser, nullptr);
  EXPECT_EQ(Form->SelectedUser->text(0), "a");
  Form->HldsParseMsg(mtUsers, Table({{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(Form->SelectedUser, nullptr);
}

TEST_F(MainFormTest, PopupFreezesTheListUntilRefresh) {
  StartSim({"--players", "4", "--tick", "100"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 4; }));
  // The row popup opens: the list keeps its rows even when the daemon's table changes.
  Form->ListBoxPM->popup(Form->mapToGlobal(QPoint(20, 200)));
  ASSERT_TRUE(WaitFor([this] { return Form->ListBoxPM->isVisible(); }));
  Form->ListBoxPM->close();
  EXPECT_FALSE(Form->UpdateUserList);
  TServer shrunk = Table({{"only", "1"}});
  Form->HldsParseMsg(mtUsers, shrunk);
  EXPECT_EQ(Form->UserListView->topLevelItemCount(), 4);
  EXPECT_EQ(Form->LCDConn->Caption(), " 4");
  // Refresh List lets the next table through.
  Run(Form->DoRefresh);
  EXPECT_TRUE(Form->UpdateUserList);
  Form->HldsParseMsg(mtUsers, shrunk);
  EXPECT_EQ(Form->UserListView->topLevelItemCount(), 1);
  ASSERT_TRUE(WaitFor([this] { return Count(SentLines(*Sim), "REFRESH") == 1; }));
}

TEST_F(MainFormTest, RightClickSelectsTheRowBeforeThePopupOpens) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  Form->HldsParseMsg(mtUsers, Table({{"first", "9"}, {"second", "5"}, {"third", "1"}}));
  QTreeWidgetItem* second = Form->UserListView->topLevelItem(1);
  const QPoint at = Form->UserListView->visualItemRect(second).center();
  bool popupSawRow = false;
  QTimer::singleShot(50, [&] {
    popupSawRow = Form->SelectedUser == second && !Form->UpdateUserList;
    Form->ListBoxPM->close();
  });
  emit Form->UserListView->customContextMenuRequested(at);
  EXPECT_TRUE(popupSawRow);
  EXPECT_EQ(Form->SelectedUser, second);
}
