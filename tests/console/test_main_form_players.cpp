// SPDX-License-Identifier: GPL-3.0-or-later
// The player list of the real main window: rows from the daemon's player table in frags
// order, the selection kept across tables and readable in every state, and the freeze while
// the row popup is in use.
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpSocket>
#include <QTreeWidget>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "console/history_viewer.h"
#include "main_form_fixture.h"
#include "settings/key_store.h"
#include "widgets/lcd_label.h"
#include "widgets/readable_ink.h"

using namespace console_test;

namespace {
struct TPlayer {
  std::string name, frags;
  int id;  // user number
};
TServer Players(const std::vector<TPlayer>& players) {
  TServer s;
  for (const TPlayer& p : players) {
    TUserInfo u;
    u.UserName = p.name;
    u.Ping = "50";
    u.Frags = p.frags;
    u.UserTime = "12:00";
    u.UserIp = "10.0.0." + std::to_string(p.id) + ":27005";
    u.UserId = std::to_string(p.id);
    u.WonId = std::to_string(1000 + p.id);
    s.Users.push_back(u);
  }
  s.UserCount = static_cast<std::int32_t>(s.Users.size());
  return s;
}

// Players numbered 1, 2, ... in the order given.
TServer Table(const std::vector<std::pair<std::string, std::string>>& nameAndFrags) {
  std::vector<TPlayer> players;
  players.reserve(nameAndFrags.size());
  for (const auto& [name, frags] : nameAndFrags)
    players.push_back({name, frags, static_cast<int>(players.size()) + 1});
  return Players(players);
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
    EXPECT_GE(Form->UserListView->columnWidth(c), TTestMainForm::UserColumns()[c].second) << c;
}

TEST_F(MainFormTest, FragsSortByValue) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  Form->HldsParseMsg(
      mtUsers,
      Table(
          {{"three", "3"}, {"text", "x"}, {"minus", "-1"}, {"twelve", "12"}, {"very low", "-40"}}));
  // A cell that is no number comes after every number, negative ones included.
  EXPECT_EQ(Column(Form->UserListView, 0),
            (QStringList{"twelve", "three", "minus", "very low", "text"}));
  EXPECT_EQ(Form->LCDConn->Caption(), " 5");
  // An empty table removes every row.
  Form->HldsParseMsg(mtUsers, Table({}));
  EXPECT_EQ(Form->UserListView->topLevelItemCount(), 0);
  EXPECT_EQ(Form->LCDConn->Caption(), " 0");
}

// Readable players in failure messages.
static void PrintTo(const TUserInfo& u, std::ostream* os) {
  *os << '{' << u.UserName << ", frags " << u.Frags << ", id " << u.UserId << ", won " << u.WonId
      << ", " << u.UserIp << '}';
}

namespace {
// A player as the daemon may send him: any of the fields may be empty.
TUserInfo User(const std::string& name, const std::string& frags, const std::string& id,
               const std::string& won, const std::string& ip) {
  return TUserInfo{name, "50", frags, "12:00", ip, id, won};
}
TServer Users(const std::vector<TUserInfo>& users) {
  TServer s;
  s.Users = TUserInfos(users);
  s.UserCount = static_cast<std::int32_t>(users.size());
  return s;
}
}  // namespace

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
    Form->UpdateUserList = true;
    Form->ClearUserList();
    Form->HldsParseMsg(mtUsers, Users(k.first));
    Form->UserListView->setCurrentItem(Form->UserListView->topLevelItem(k.select));
    ASSERT_NE(Form->SelectedUser, nullptr);
    Form->HldsParseMsg(mtUsers, Users(k.next));
    const QList<QTreeWidgetItem*> selected = Form->UserListView->selectedItems();
    const std::optional<TUserInfo> player = Form->SelectedPlayer();
    if (!k.selected) {
      EXPECT_EQ(Form->SelectedUser, nullptr);
      EXPECT_FALSE(player.has_value());
      EXPECT_TRUE(selected.isEmpty());
      continue;
    }
    ASSERT_TRUE(player.has_value());
    EXPECT_EQ(*player, *k.selected);
    EXPECT_EQ(selected, QList<QTreeWidgetItem*>{Form->SelectedUser});
    // The row shows the player it stands for.
    EXPECT_EQ(Form->SelectedUser->text(0).toStdString(), k.selected->UserName);
    EXPECT_EQ(Form->SelectedUser->text(6).toStdString(), k.selected->WonId);
  }
}

TEST_F(MainFormTest, KickFromTheMainMenuFindsThePlayerSelectedBeforeUpdates) {
  StartSim({"--players", "5", "--tick", "100"});
  OpenConnected(kAdminSecret);
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 5; }));
  QTreeWidgetItem* row = Form->UserListView->topLevelItem(2);
  Form->UserListView->setCurrentItem(row);
  const QString name = row->text(0);
  const std::string id = row->text(5).toStdString();
  // Several player tables arrive before the operator reaches the menu.
  int tables = 0;
  Form->OnUserListShown = [&tables] { ++tables; };
  ASSERT_TRUE(WaitFor([&tables] { return tables >= 3; }));
  ASSERT_NE(Form->SelectedUser, nullptr);
  EXPECT_EQ(Form->SelectedUser->text(0), name);
  Answers.ConfirmAnswers = {true};
  AnswerNextDialog([](QDialog*) {}, true);
  Run(Form->DoKickBan);
  ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), "kick # " + id) == 1; }));
  EXPECT_EQ(Answers.Log, QStringList{"confirm: Are you sure to Kick User: " + name + " ?"});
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

namespace {
// Pixels of a row's Username cell within a small distance of colour c: the strokes of its
// text where c is the text colour.
int InkPixels(QTreeWidget* list, QTreeWidgetItem* row, const QColor& c) {
  const QImage img = list->viewport()->grab().toImage();
  QRect cell = list->visualItemRect(row);
  cell.setLeft(list->header()->sectionViewportPosition(0));
  cell.setWidth(list->columnWidth(0));
  int n = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
              std::abs(p.blue() - c.blue()) <=
          90)
        ++n;
    }
  }
  return n;
}
}  // namespace

TEST_F(MainFormTest, SelectedRowShowsItsTextInTheStoredFontAndColour) {
  StartSim({"--players", "3"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  TFontSettings stored;
  stored.Name = "DejaVu Sans";
  stored.Height = -14;
  stored.fsBold = true;
  stored.Color = 0x000090;  // a dark red (0x00BBGGRR)
  SaveFont(stored);
  const QColor ink(0x90, 0, 0);
  const QString styleBefore = QApplication::style()->name();
  for (const QString& style : QStyleFactory::keys()) {
    SCOPED_TRACE(style.toStdString());
    QApplication::setStyle(style);
    OpenForm();
    ConnectAndWaitForInit();
    ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 3; }));
    // Three rows of the same name: the selected one must show as much of it as the others.
    // The list then stays as it is, as while the row popup is open.
    Form->HldsParseMsg(mtUsers, Table({{"Wolfgang", "3"}, {"Wolfgang", "2"}, {"Wolfgang", "1"}}));
    Form->UpdateUserList = false;
    QTreeWidget* list = Form->UserListView;
    QTreeWidgetItem* plain = list->topLevelItem(0);
    QTreeWidgetItem* chosen = list->topLevelItem(1);
    list->setCurrentItem(chosen);
    ASSERT_EQ(Form->SelectedUser, chosen);
    struct State {
      const char* name;
      std::function<void()> enter;
    };
    const std::vector<State> states = {
        {"list focused", [&] { list->setFocus(); }},
        {"focus in the Say edit", [&] { Form->SayEdit->setFocus(); }},
    };
    auto expectReadable = [&](const char* state) {
      SCOPED_TRACE(state);
      const int reference = InkPixels(list, plain, ink);
      ASSERT_GT(reference, 20);
      const int selected = InkPixels(list, chosen, ink);
      EXPECT_GE(selected, reference * 7 / 10) << reference;
      EXPECT_LE(selected, reference * 13 / 10) << reference;
    };
    for (const State& s : states) {
      s.enter();
      QApplication::processEvents();
      expectReadable(s.name);
    }
    // While the Kick dialog is open, the row the operator is about to kick.
    bool checked = false;
    AnswerNextDialog(
        [&](QDialog*) {
          expectReadable("Kick dialog open");
          checked = true;
        },
        false);
    Run(Form->DoKickBan);
    EXPECT_TRUE(checked);
    Form->Timer->stop();
    Form.reset();
  }
  QApplication::setStyle(styleBefore);
}

// The selected row's tint under a light and a dark palette of the desktop, measured on the
// list's pixels: its text stands out from it at 4.5:1 or more.
TEST_F(MainFormTest, SelectedRowReadsUnderALightAndADarkPalette) {
  StartSim({"--players", "3"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenForm();
  ConnectAndWaitForInit();
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 3; }));
  Form->HldsParseMsg(mtUsers, Table({{"Wolfgang", "3"}, {"Ingrid", "2"}}));
  Form->UpdateUserList = false;  // the list stays as it is, as while the row popup is open
  QTreeWidget* list = Form->UserListView;
  ASSERT_EQ(list->topLevelItemCount(), 2);
  QTreeWidgetItem* chosen = list->topLevelItem(1);
  list->setCurrentItem(chosen);
  list->setFocus();
  const QPalette was = QApplication::palette();
  struct {
    const char* name;
    QColor base, text, highlight;
  } const palettes[] = {
      {"light", Qt::white, Qt::black, QColor(0x30, 0x8c, 0xc6)},
      {"dark", QColor(0x2a, 0x2a, 0x2a), QColor(0xdc, 0xdc, 0xdc), QColor(0x2a, 0x82, 0xda)},
      {"dark, light highlight", QColor(0x1e, 0x1e, 0x1e), Qt::white, QColor(0x9c, 0xc8, 0xff)},
  };
  for (const auto& pal : palettes) {
    SCOPED_TRACE(pal.name);
    QPalette p = was;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(g, QPalette::Base, pal.base);
      p.setColor(g, QPalette::Text, pal.text);
      p.setColor(g, QPalette::Highlight, pal.highlight);
      p.setColor(g, QPalette::HighlightedText, pal.base);
    }
    QApplication::setPalette(p);
    ASSERT_TRUE(WaitFor([&] { return list->palette().color(QPalette::Base) == pal.base; }));
    const QImage img = list->viewport()->grab().toImage();
    QRect cell = list->visualItemRect(chosen);
    cell.setLeft(list->header()->sectionViewportPosition(0));
    cell.setWidth(list->columnWidth(0));
    // The tint is the cell's most common colour; the text's ink, the pixel that differs most
    // from it (its strokes' cores).
    std::map<QRgb, int> counts;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) ++counts[img.pixel(x, y)];
    const QColor tint(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                      })->first);
    QColor ink = tint;
    for (const auto& [rgb, n] : counts)
      if (ContrastRatio(QColor(rgb), tint) > ContrastRatio(ink, tint)) ink = QColor(rgb);
    EXPECT_NE(tint, pal.base);
    EXPECT_GE(ContrastRatio(ink, tint), kReadableContrast)
        << ink.name().toStdString() << " on " << tint.name().toStdString();
  }
  QApplication::setPalette(was);
}

namespace {
// Every row of the list, cell by cell.
std::vector<QStringList> Rows(const QTreeWidget* list) {
  std::vector<QStringList> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < list->columnCount(); ++c) cells << list->topLevelItem(i)->text(c);
    out.push_back(cells);
  }
  return out;
}

// The rows a table gives when built from nothing: highest frags first by value, cells that
// are no number last, equal frags in the order of the table.
std::vector<QStringList> FromScratch(const TServer& table) {
  std::vector<TUserInfo> users(table.Users.begin(), table.Users.end());
  if (table.UserCount <= 0) users.clear();
  const auto frags = [](const TUserInfo& u) {
    bool ok = false;
    const long long v = QString::fromStdString(u.Frags).toLongLong(&ok);
    return ok ? v : LLONG_MIN;
  };
  std::stable_sort(users.begin(), users.end(),
                   [&](const TUserInfo& a, const TUserInfo& b) { return frags(a) > frags(b); });
  std::vector<QStringList> out;
  for (const TUserInfo& u : users) {
    QStringList cells;
    for (const std::string* t :
         {&u.UserName, &u.Ping, &u.Frags, &u.UserTime, &u.UserIp, &u.UserId, &u.WonId})
      cells << QString::fromStdString(*t);
    out.push_back(cells);
  }
  return out;
}

// What the list's model tells its view: cells changed, rows inserted, removed or reordered.
struct TModelLog {
  explicit TModelLog(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::dataChanged, &FContext,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                       for (int r = from.row(); r <= to.row(); ++r)
                         for (int c = from.column(); c <= to.column(); ++c)
                           Cells << QString("%1,%2").arg(r).arg(c);
                     });
    QObject::connect(
        model, &QAbstractItemModel::rowsInserted, &FContext,
        [this](const QModelIndex&, int first, int last) { Inserted += last - first + 1; });
    QObject::connect(
        model, &QAbstractItemModel::rowsRemoved, &FContext,
        [this](const QModelIndex&, int first, int last) { Removed += last - first + 1; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &FContext, [this] { ++Layouts; });
    QObject::connect(model, &QAbstractItemModel::modelReset, &FContext, [this] { ++Layouts; });
  }
  QObject FContext;  // ends the connections with the log
  QStringList Cells;
  int Inserted = 0, Removed = 0, Layouts = 0;
};
}  // namespace

// Tables one after the other, as the daemon sends them: each list equals the list that the
// same table gives when built from nothing, and the model reports only what changed: the
// cells whose text differs, rows added or removed at the end, never a reordering or a reset.
TEST_F(MainFormTest, ListFollowsEachTableInPlace) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  const TServer start = Players({{"Red Fox", "3", 1}, {"Owl", "1", 2}, {"Kite", "1", 3}});
  struct Step {
    const char* name;
    TServer table;
    int cellsSet;  // cells whose text changed
  };
  TServer ping = start;
  TUserInfo owl = ping.Users[1];
  owl.Ping = "99";
  ping.Users = {ping.Users[0], owl, ping.Users[2]};
  const std::vector<Step> steps = {
      {"the same table again", start, 0},
      {"an equal table decoded anew",
       Players({{"Red Fox", "3", 1}, {"Owl", "1", 2}, {"Kite", "1", 3}}), 0},
      {"one ping changed", ping, 1},
      {"a player joins at the top",
       Players({{"Red Fox", "3", 1}, {"Owl", "1", 2}, {"Kite", "1", 3}, {"Hawk", "9", 4}}), 15},
      {"frags move a player up",
       Players({{"Red Fox", "3", 1}, {"Owl", "12", 2}, {"Kite", "1", 3}, {"Hawk", "9", 4}}), 15},
      {"a player leaves", Players({{"Red Fox", "3", 1}, {"Owl", "12", 2}, {"Hawk", "9", 4}}), 0},
      {"equal frags keep the table's order",
       Players({{"Hawk", "3", 4}, {"Red Fox", "3", 1}, {"Owl", "3", 2}}), 14},
      {"a new player with a number that left", Players({{"Hawk", "3", 4}, {"Jay", "0", 3}}), 5},
      {"frags that are no number come last",
       Players({{"Hawk", "x", 4}, {"Jay", "-5", 3}, {"Owl", "-7", 2}}), 10},
      {"nobody", Players({}), 0},
  };
  Form->HldsParseMsg(mtUsers, start);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::vector<QStringList> before = Rows(Form->UserListView);
    TModelLog log(Form->UserListView->model());
    Form->HldsParseMsg(mtUsers, s.table);
    const std::vector<QStringList> after = Rows(Form->UserListView);
    EXPECT_EQ(after, FromScratch(s.table));
    EXPECT_EQ(Form->LCDConn->Caption(), TTestMainForm::FormatTwoCells(s.table.UserCount));
    // Exactly the cells of the rows kept whose text changed were set, each once.
    QStringList differing;
    for (std::size_t r = 0; r < std::min(before.size(), after.size()); ++r)
      for (int c = 0; c < after[r].size(); ++c)
        if (before[r][c] != after[r][c]) differing << QString("%1,%2").arg(r).arg(c);
    QStringList set = log.Cells;
    EXPECT_EQ(set.size(), s.cellsSet);
    set.removeDuplicates();
    EXPECT_EQ(set.size(), log.Cells.size());
    set.sort();
    differing.sort();
    EXPECT_EQ(set, differing);
    const int grown = static_cast<int>(after.size()) - static_cast<int>(before.size());
    EXPECT_EQ(log.Inserted, std::max(0, grown));
    EXPECT_EQ(log.Removed, std::max(0, -grown));
    EXPECT_EQ(log.Layouts, 0);
  }
}

namespace {
// Counts the paint events a widget receives.
struct TPaintCount : QObject {
  explicit TPaintCount(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
  int Paints = 0;
};
}  // namespace

// While the window is minimised or hidden the list keeps following the tables but paints
// nothing; seen again, it shows the last table.
TEST_F(MainFormTest, ListPaintsNothingWhileTheWindowCannotBeSeen) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->UpdateUserList = true;
  Form->HldsParseMsg(mtUsers, Table({{"a", "1"}, {"b", "2"}}));
  QWidget* viewport = Form->UserListView->viewport();
  TPaintCount count(viewport);
  ASSERT_TRUE(WaitFor([&] {
    Form->HldsParseMsg(mtUsers, Table({{"a", "1"}, {"b", std::to_string(count.Paints + 3)}}));
    return count.Paints > 0;
  }));
  int round = 0;
  for (const TOutOfSight& c : OutOfSight()) {
    SCOPED_TRACE(c.name);
    c.away();
    QTest::qWait(50);
    const int before = count.Paints;
    for (int i = 0; i < 5; ++i) {
      Form->HldsParseMsg(mtUsers, Table({{"a", std::to_string(100 + round)},
                                         {"b", "2"},
                                         {"c" + std::to_string(i), std::to_string(i)}}));
      QTest::qWait(30);
    }
    EXPECT_EQ(count.Paints, before);
    EXPECT_EQ(Form->UserListView->topLevelItemCount(), 3);
    c.back();
    EXPECT_TRUE(WaitFor([&] { return count.Paints > before; }));
    EXPECT_EQ(Form->UserListView->topLevelItem(1)->text(0), "c4");
    ++round;
  }
}

namespace {
// What the window shows of the list's rows now, as its last paints left it.
QImage ShownRows(TTestMainForm& form) {
  QWidget* viewport = form.UserListView->viewport();
  const QPoint at = viewport->mapTo(&form, QPoint(0, 0));
  return form.screen()
      ->grabWindow(form.winId(), at.x(), at.y(), viewport->width(), viewport->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}
// Pixels in which two pictures of one size differ (all of them when the sizes differ).
long long DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return static_cast<long long>(std::max(a.width() * a.height(), 1));
  long long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}
// The list's rows painted whole, from nothing.
QImage PaintedAfresh(QTreeWidget* list) {
  return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
}  // namespace

// Tables that change a few cells repaint only those, in every style: what the window shows
// after each table is what a paint of the whole list gives, and a cell looks the same as
// under the style left to draw every part of it itself (a proxy of the same style).
TEST_F(MainFormTest, RepaintedCellsLookAsAWholePaintOfTheList) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  const QString styleBefore = QApplication::style()->name();
  const TServer start =
      Players({{"Red Fox", "3", 1}, {"Owl", "1", 2}, {"Kite", "1", 3}, {"Hawk", "0", 4}});
  TServer ping = start;
  std::vector<TUserInfo> users(start.Users.begin(), start.Users.end());
  users[1].Ping = "99";
  users[3].UserTime = "12:01";
  ping.Users = TUserInfos(users);
  struct Step {
    const char* name;
    TServer table;
  };
  const std::vector<Step> steps = {
      {"a ping and a time changed", ping},
      {"frags move a player up",
       Players({{"Red Fox", "3", 1}, {"Owl", "1", 2}, {"Kite", "7", 3}, {"Hawk", "0", 4}})},
      {"a player joins", Players({{"Red Fox", "3", 1},
                                  {"Owl", "1", 2},
                                  {"Kite", "7", 3},
                                  {"Hawk", "0", 4},
                                  {"Jay with a name too long for its cell", "2", 5}})},
      {"a player leaves", Players({{"Red Fox", "3", 1}, {"Kite", "7", 3}, {"Hawk", "0", 4}})},
  };
  for (const QString& style : QStyleFactory::keys()) {
    SCOPED_TRACE(style.toStdString());
    QApplication::setStyle(style);
    OpenForm();
    Form->UpdateUserList = true;
    QTreeWidget* list = Form->UserListView;
    Form->HldsParseMsg(mtUsers, start);
    // The focus in the list and a player selected, so that these parts are drawn too.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1));
    TPaintCount count(list->viewport());
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      const int before = count.Paints;
      Form->HldsParseMsg(mtUsers, s.table);
      ASSERT_TRUE(WaitFor([&] { return count.Paints > before; }));
      QApplication::processEvents();
      const QImage shown = ShownRows(*Form);
      ASSERT_FALSE(shown.isNull());
      EXPECT_EQ(DifferingPixels(shown, PaintedAfresh(list)), 0);
      const auto proxy = std::make_unique<QProxyStyle>(style);
      list->setStyle(proxy.get());
      const QImage proxied = PaintedAfresh(list);
      list->setStyle(nullptr);
      EXPECT_EQ(DifferingPixels(proxied, PaintedAfresh(list)), 0);
    }
    Form->Timer->stop();
    Form.reset();
  }
  QApplication::setStyle(styleBefore);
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
      Run(Form->DoKickBan);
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
       [&] { Run(Form->DoLoockupIP); },
       {"notice: No host name found for lan-alpha:27005: not an IPv4 address"},
       {}},
      {"macro",
       [&] { Form->Macros2->actions().first()->trigger(); },
       {"sent: say hi Alpha 111"},
       {"sent: say hi %u% %w%"}},
      {"copy row",
       [&] { Form->Copy1->findChild<QAction*>("CopyRow")->trigger(); },
       {"clipboard: Alpha\t50\t1\t12:00\tlan-alpha:27005\t\t111"},
       {}},
      {"copy WON ID",
       [&] { Form->Copy1->findChild<QAction*>("CopyWonId")->trigger(); },
       {"clipboard: 111"},
       {}},
      {"history of this player", [&] { Run(Form->DoPlayerHistory); }, {"history: 111"}, {}},
  };
  const auto runAll = [&](bool chosen) {
    for (const Action& a : actions) {
      SCOPED_TRACE(a.name);
      Answers.Log.clear();
      dialogs.clear();
      clipboard->setText("before");
      if (Form->FHistoryViewer) Form->FHistoryViewer->hide();
      a.run();
      // The console's own line behind the action's lines also lets a lookup end.
      const QStringList sent = peer.TakeSentUntil(*Form->Hlds);
      QStringList did = dialogs + Answers.Log + sent;
      if (clipboard->text() != "before") did << "clipboard: " + clipboard->text();
      if (Form->FHistoryViewer && Form->FHistoryViewer->isVisible())
        did << "history: " + Form->FHistoryViewer->SearchEdit->text();
      EXPECT_EQ(did, chosen ? a.onAlpha : a.onNobody);
    }
  };

  peer.SendTable({alpha, bravo});
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 2; }));
  Form->UserListView->setCurrentItem(Form->UserListView->topLevelItem(0));
  ASSERT_EQ(Form->SelectedPlayer(), alpha);
  // Bravo overtakes him: the row that showed Alpha shows Bravo now.
  TUserInfo bravoAhead = bravo, alphaBehind = alpha;
  bravoAhead.Frags = "20";
  alphaBehind.Frags = "1";
  peer.SendTable({alphaBehind, bravoAhead});
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItem(0)->text(0) == "Bravo"; }));
  ASSERT_EQ(Form->SelectedPlayer(), alphaBehind);
  runAll(true);

  // Two rows that nothing tells apart.
  peer.SendTable({twin, twin});
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItem(0)->text(0) == "Twin"; }));
  Form->UserListView->setCurrentItem(Form->UserListView->topLevelItem(1));
  TUserInfo twinAhead = twin;
  twinAhead.Frags = "8";
  peer.SendTable({twin, twinAhead});
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItem(0)->text(2) == "8"; }));
  ASSERT_EQ(Form->SelectedUser, nullptr);
  runAll(false);
}
