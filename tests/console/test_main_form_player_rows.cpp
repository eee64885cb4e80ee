// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the real main window's player list: the selected row readable in every style,
// palette and state, each table followed in place with only what changed told to the view,
// and the paints that follow: none while the window cannot be seen, and repainted cells that
// look as a whole paint of the list.
#include <QHeaderView>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include "main_form_fixture.h"
#include "player_tables.h"
#include "widgets/lcd_label.h"
#include "widgets/readable_ink.h"

using namespace console_test;
using namespace player_tables;

namespace {
// Pixels of a row's Username cell within a small distance of colour c: the strokes of its
// text where c is the text colour.
int InkPixels(QTreeView* list, int row, const QColor& c) {
  const QImage img = list->viewport()->grab().toImage();
  QRect cell = list->visualRect(list->model()->index(row, 0));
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
    ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 3; }));
    // Three rows of the same name: the selected one must show as much of it as the others.
    // The list then stays as it is, as while the row popup is open.
    Form->HldsParseMsg(mtUsers, Table({{"Wolfgang", "3"}, {"Wolfgang", "2"}, {"Wolfgang", "1"}}));
    Form->PlayerList->SetFollowing(false);
    QTreeView* list = Form->PlayerList->View();
    const int plain = 0;
    const int chosen = 1;
    TPlayerListAccess::Select(*Form->PlayerList, chosen);
    ASSERT_EQ(TPlayerListAccess::SelectedRow(*Form->PlayerList), chosen);
    struct State {
      const char* name;
      std::function<void()> enter;
    };
    const std::vector<State> states = {
        {"list focused", [&] { list->setFocus(); }},
        {"focus in the Say edit", [&] { Form->Bar().SayEdit->setFocus(); }},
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
    Run(Form->Act().DoKickBan);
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
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 3; }));
  Form->HldsParseMsg(mtUsers, Table({{"Wolfgang", "3"}, {"Ingrid", "2"}}));
  Form->PlayerList->SetFollowing(false);  // the list stays as it is, as while the row popup is open
  QTreeView* list = Form->PlayerList->View();
  ASSERT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 2);
  const QModelIndex chosen = list->model()->index(1, 0);
  list->setCurrentIndex(chosen);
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
    QRect cell = list->visualRect(chosen);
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
std::vector<QStringList> Rows(const TPlayerList* list) { return TPlayerListAccess::Rows(*list); }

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
  Form->PlayerList->SetFollowing(true);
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
    const std::vector<QStringList> before = Rows(Form->PlayerList);
    TModelLog log(Form->PlayerList->View()->model());
    Form->HldsParseMsg(mtUsers, s.table);
    const std::vector<QStringList> after = Rows(Form->PlayerList);
    EXPECT_EQ(after, FromScratch(s.table));
    EXPECT_EQ(Form->Panel().LCDConn->Caption(), TStatusPanel::FormatTwoCells(s.table.UserCount));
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
  Form->PlayerList->SetFollowing(true);
  Form->HldsParseMsg(mtUsers, Table({{"a", "1"}, {"b", "2"}}));
  QWidget* viewport = Form->PlayerList->View()->viewport();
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
    EXPECT_EQ(TPlayerListAccess::RowCount(*Form->PlayerList), 3);
    c.back();
    EXPECT_TRUE(WaitFor([&] { return count.Paints > before; }));
    EXPECT_EQ(TPlayerListAccess::Cell(*Form->PlayerList, 1, 0), "c4");
    ++round;
  }
}

namespace {
// What the window shows of the list's rows now, as its last paints left it.
QImage ShownRows(TTestMainForm& form) {
  QWidget* viewport = form.PlayerList->View()->viewport();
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
QImage PaintedAfresh(QTreeView* list) {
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
    Form->PlayerList->SetFollowing(true);
    QTreeView* list = Form->PlayerList->View();
    Form->HldsParseMsg(mtUsers, start);
    // The focus in the list and a player selected, so that these parts are drawn too.
    list->setFocus();
    TPlayerListAccess::Select(*Form->PlayerList, 1);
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
