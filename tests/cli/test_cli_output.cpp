// SPDX-License-Identifier: GPL-3.0-or-later
// What brindlecast-cli prints of what a daemon sends: control bytes shown visibly in text
// (kept with --raw, escaped in JSON), JSON that parses back to the daemon's bytes and has the
// shapes its manual page shows, and lines that do not decode skipped and counted instead of
// ending the run. The daemon is the reference daemon, or one of the test's own where it must
// send what the reference daemon never does.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstring>
#include <map>

#include "cli_format.h"
#include "cli_run.h"
#include "sim_process.h"
#include "ticking_daemon.h"

namespace {

QStringList To(quint16 port) { return {"--host", "127.0.0.1", "--port", QString::number(port)}; }

// The client run with the character set of the terminal it writes to.
TCliResult RunIn(const TCliRunner& cli, const char* locale, const QStringList& args) {
  qputenv("LC_ALL", locale);
  TCliResult r = cli.Run(args);
  qunsetenv("LC_ALL");
  return r;
}

// Whether output holds what a terminal takes as controls: C0 but tab and the line ends of the
// output, DEL, and C1; on a UTF-8 terminal (utf8) its characters are looked at, else its bytes.
bool HoldsControlBytes(const QByteArray& out, bool utf8 = false) {
  const QString text = utf8 ? QString::fromUtf8(out) : QString::fromLatin1(out);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n') || (u >= 0x7F && u < 0xA0)) return true;
  }
  return false;
}

TEST(CliOutput, ControlBytesShowVisiblyOnEitherTerminal) {
  struct TCase {
    std::string Bytes;
    bool Utf8;
    std::string Shown;
  };
  const std::vector<TCase> cases{
      {"plain text\twith a tab", false, "plain text\twith a tab"},
      {"\x1b[2J", false, "\\x1b[2J"},
      {"\x1b]0;owned\x07", true, "\\x1b]0;owned\\x07"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", true,
       "\\x1b]8;;http://x\\x1b\\link\\x1b]8;;\\x1b\\"},
      {std::string("a\0b\r\n\x7f", 6), false, "a\\x00b\\x0d\\x0a\\x7f"},
      {"\x9b"
       "2J \x80 \x9f",
       false, "\\x9b2J \\x80 \\x9f"},
      {"\xe9t\xe9 \xa0\xff", false, "\xe9t\xe9 \xa0\xff"},  // Latin-1 letters pass
      {"\xe9t\xe9 \xa0\xff", true, "\xe9t\xe9 \xa0\xff"},   // also on a UTF-8 terminal
      {"J\xc3\xbcrgen \xc5\x9b \xd1\x80", true, "J\xc3\xbcrgen \xc5\x9b \xd1\x80"},
      {"J\xc3\xbcrgen \xc5\x9b \xd1\x80", false, "J\xc3\xbcrgen \xc5\\x9b \xd1\\x80"},
      {"\xc2\x9b"
       "2J",
       true, "\\xc2\\x9b2J"},  // C1 written as UTF-8
      {"\xc2\xa0", true, "\xc2\xa0"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true,
       "\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      // Not UTF-8: overlong forms, surrogates, beyond U+10FFFF, cut short.
      {"\xe0\x80\x80", true, "\xe0\\x80\\x80"},
      {"\xed\xa0\x80", true, "\xed\xa0\\x80"},
      {"\xf0\x80\x80\x80", true, "\xf0\\x80\\x80\\x80"},
      {"\xf4\x90\x80\x80", true, "\xf4\\x90\\x80\\x80"},
      {"\xc1\x81", true, "\xc1\\x81"},
      {"\xe2\x82", true, "\xe2\\x82"},
      {"\xe2\x82\x1b", true, "\xe2\\x82\\x1b"},
      {"\xef\x80\x80", true, "\xef\x80\x80"},             // the last lead of three bytes
      {"\xf5\x80\x80\x80", true, "\xf5\\x80\\x80\\x80"},  // no lead at all
  };
  for (const TCase& c : cases)
    EXPECT_EQ(cli::Visible(c.Bytes, c.Utf8), c.Shown) << c.Shown << (c.Utf8 ? " (UTF-8)" : "");
}

TEST(CliOutput, TailTimesAreTheLocalTimeToTheMillisecond) {
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "UTC");
  const time_t year = 365 * 86400;  // 1971-01-01T00:00:00 UTC
  struct TCase {
    time_t Seconds;
    long Nanoseconds;
    const char* Zone;  // set before the call
    const char* Text;
  };
  const std::vector<TCase> cases{
      {year, 0, "UTC", "1971-01-01T00:00:00.000"},
      {year, 9'000'000, "UTC", "1971-01-01T00:00:00.009"},
      {year, 99'999'999, "UTC", "1971-01-01T00:00:00.099"},
      {year, 100'000'000, "UTC", "1971-01-01T00:00:00.100"},
      {year, 999'999'999, "UTC", "1971-01-01T00:00:00.999"},
      {year + 1, 10'000'000, "UTC", "1971-01-01T00:00:01.010"},
      {year + 3661, 0, "UTC", "1971-01-01T01:01:01.000"},
      {year + 3661, 500'000'000, "UTC-2", "1971-01-01T01:01:01.500"},  // within the second
      {year + 3662, 0, "UTC-2", "1971-01-01T03:01:02.000"},            // at the next one
  };
  cli::TLocalClock clock;
  for (const TCase& c : cases) {
    qputenv("TZ", c.Zone);
    EXPECT_EQ(clock.Text(timespec{c.Seconds, c.Nanoseconds}), c.Text);
  }
  if (zone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", zone);
  tzset();
}

// A daemon whose names and texts try to drive the operator's terminal.
TDaemonScript HostileScript() {
  TDaemonScript s;
  s.Name = "{Evil\x1b]0;owned\x07 Server}";
  s.Update =
      "{type UPDATE} {up 1} {time 600} {data {{map {\x1b[2Jdust}} {users {{Red\x1b[31m Fox} "
      "{\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\} \xc5\x9bwiat {C1\x9b"
      "2J}}} {pings {12 \x07 40}} "
      "{frags {1 2 3}} {userid {5 6 7}} {wonid {\x7f 2 3}}}}";
  s.MapList = "{type MAPLIST} {data {crossfire \x1b[2Jboom bounce}}";
  s.Text = {"{type TEXT} {data {say \x1b[2J\x1b]0;owned\x07 hi}}",
            "{type SB} {data {{sb 1} {txt {\x1b[5mblink}}}}"};
  return s;
}

TEST(CliOutput, TextOutputShowsTheDaemonsControlBytesAndRawKeepsThem) {
  const TTickingDaemon daemon(HostileScript());
  TCliRunner cli;
  struct TCase {
    QStringList Args;
    QByteArray Shows;  // in the visible form
    QByteArray Raw;    // what --raw writes instead
  };
  const std::vector<TCase> cases{
      {{"status"}, "Evil\\x1b]0;owned\\x07 Server", "Evil\x1b]0;owned\x07 Server"},
      {{"status"}, "\\x1b[2Jdust", "\x1b[2Jdust"},
      {{"players"}, "Red\\x1b[31m Fox", "Red\x1b[31m Fox"},
      {{"players"}, "\\x1b]8;;http://x\\x1b\\link", "\x1b]8;;http://x\x1b\\link"},
      {{"players"},
       "C1\\x9b2J",
       "C1\x9b"
       "2J"},
      {{"players"}, "\\x7f", "\x7f"},
      {{"maps"}, "\\x1b[2Jboom", "\x1b[2Jboom"},
      {{"tail", "--for", "1"},
       "say \\x1b[2J\\x1b]0;owned\\x07 hi",
       "say \x1b[2J\x1b]0;owned\x07 hi"},
      {{"tail", "--for", "1"}, "SB: \\x1b[5mblink", "SB: \x1b[5mblink"},
      {{"exec", "--wait", "1", "status"}, "\\x1b[2J", "\x1b[2J"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const TCase& c : cases) {
      const QString what = c.Args.join(' ') + " in " + locale;
      const TCliResult shown = RunIn(cli, locale, To(daemon.Port) + c.Args);
      ASSERT_EQ(shown.ExitCode, 0) << what.toStdString() << ": " << shown.Err.constData();
      EXPECT_TRUE(shown.Out.contains(c.Shows)) << what.toStdString() << ":\n"
                                               << shown.Out.constData();
      EXPECT_FALSE(HoldsControlBytes(shown.Out, std::strcmp(locale, "C") != 0))
          << what.toStdString();
      const TCliResult raw = RunIn(cli, locale, To(daemon.Port) + c.Args + QStringList{"--raw"});
      ASSERT_EQ(raw.ExitCode, 0) << what.toStdString() << ": " << raw.Err.constData();
      EXPECT_TRUE(raw.Out.contains(c.Raw)) << what.toStdString() << " --raw";
    }
  }
  // Each text line as the log shows it, "SB: " in front of the status bar's only.
  EXPECT_EQ(RunIn(cli, "C", To(daemon.Port) + QStringList{"tail", "--for", "1"}).Out,
            "say \\x1b[2J\\x1b]0;owned\\x07 hi\nSB: \\x1b[5mblink\n");
  // "\xc5\x9b" is a letter in UTF-8 and a letter and a C1 control in Latin-1.
  for (const auto& [locale, shows] : {std::pair{"C", QByteArray("\xc5\\x9bwiat")},
                                      std::pair{"C.UTF-8", QByteArray("\xc5\x9bwiat")}}) {
    const TCliResult r = RunIn(cli, locale, To(daemon.Port) + QStringList{"players"});
    EXPECT_TRUE(r.Out.contains(shows)) << locale << ":\n" << r.Out.constData();
  }
}

TEST(CliOutput, TheShellShowsTheDaemonsControlBytes) {
  const TTickingDaemon daemon(HostileScript());
  TCliRunner cli;
  QTemporaryDir dir;
  const QString commands = WriteTestFile(dir, "commands", "/players\n/status\n/quit\n");
  ASSERT_FALSE(commands.isEmpty());
  QProcess shell;
  QProcessEnvironment env = cli.Environment("secret");
  env.insert("LC_ALL", "C");
  shell.setProcessEnvironment(env);
  shell.setStandardInputFile(commands);
  shell.start(TCliRunner::Path(), To(daemon.Port));
  ASSERT_TRUE(shell.waitForFinished(30000));
  const QByteArray out = shell.readAllStandardOutput();
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();
  for (const QByteArray& shows : {QByteArray("Red\\x1b[31m Fox"), QByteArray("\\x1b[2Jdust"),
                                  QByteArray("say \\x1b[2J\\x1b]0;owned\\x07 hi"),
                                  QByteArray("Evil\\x1b]0;owned\\x07 Server")})
    EXPECT_TRUE(out.contains(shows)) << shows.constData() << " in:\n" << out.constData();
  EXPECT_FALSE(HoldsControlBytes(out)) << out.constData();
}

// The JSON texts as the bytes they stand for (Latin-1 characters).
QByteArray Bytes(const QJsonValue& v) { return v.toString().toLatin1(); }

TEST(CliOutput, JsonParsesBackToTheDaemonsBytesAndGivesNumbersAsNumbers) {
  TDaemonScript s;
  s.Name = "{Say \"hi\" \\o/ \x1b[2J}";
  s.Status = "{type STATUS} {up 1} {time 3725}";
  s.Update =
      "{type UPDATE} {up 1} {time 3725} {data {{map {de_\x7f\x80\xa0\xff}} "
      "{users {{a \"quoted\" name} {back\\slash} \x7f \x80 \xff {\x1b]0;t\x07}}} "
      "{pings {12 {} x7 0x1F -3}} {frags {17 -2 {} 99999999999}} "
      "{userid {5 6 7 8 9 10}} {wonid {123 {} 007 {} x}}}}";
  s.MapList = "{type MAPLIST} {data {a\"b c\\d \x7f\x80\xff}}";
  const TTickingDaemon daemon(s);
  TCliRunner cli;

  const TCliResult status = cli.Run(To(daemon.Port) + QStringList{"--json", "status"});
  ASSERT_EQ(status.ExitCode, 0) << status.Err.constData();
  const QJsonObject st = QJsonDocument::fromJson(status.Out).object();
  EXPECT_EQ(Bytes(st["name"]), "Say \"hi\" \\o/ \x1b[2J");
  EXPECT_EQ(Bytes(st["map"]), "{de_\x7f\x80\xa0\xff}");
  // Control characters escaped, every other byte the UTF-8 form of its Latin-1 character.
  EXPECT_TRUE(status.Out.contains("{de_\\u007f\\u0080\xc2\xa0\xc3\xbf}")) << status.Out.constData();
  EXPECT_EQ(st["timeleft"].toInteger(-1), 3725);
  EXPECT_FALSE(HoldsControlBytes(status.Out, true)) << status.Out.constData();

  const TCliResult players = cli.Run(To(daemon.Port) + QStringList{"--json", "players"});
  ASSERT_EQ(players.ExitCode, 0) << players.Err.constData();
  EXPECT_FALSE(HoldsControlBytes(players.Out, true)) << players.Out.constData();
  const QJsonArray rows = QJsonDocument::fromJson(players.Out).object()["players"].toArray();
  ASSERT_EQ(rows.size(), 6) << players.Out.constData();
  struct TRow {
    QByteArray Name;
    QJsonValue Ping, Frags, UserId;
    QJsonValue WonId;
  };
  const QJsonValue none(QJsonValue::Null);
  const std::vector<TRow> want{
      {"a \"quoted\" name", 12, 17, 5, "123"},
      {"back\\slash", none, -2, 6, ""},      // "{}" is no number
      {"\x7f", none, none, 7, "007"},        // no number; the WON ID stays its text
      {"\x80", 31, none, 8, ""},             // the daemon numbers' hexadecimal form
      {"\xff", -3, none, 9, "x"},            // no frags sent for this row
      {"\x1b]0;t\x07", none, none, 10, ""},  // nor a ping
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const QJsonObject row = rows[static_cast<qsizetype>(i)].toObject();
    const std::string at = "row " + std::to_string(i);
    EXPECT_EQ(Bytes(row["name"]), want[i].Name) << at;
    EXPECT_EQ(row["ping"], want[i].Ping) << at;
    EXPECT_EQ(row["frags"], want[i].Frags) << at;
    EXPECT_EQ(row["userid"], want[i].UserId) << at;
    EXPECT_EQ(row["wonid"], want[i].WonId) << at;
  }

  const TCliResult maps = cli.Run(To(daemon.Port) + QStringList{"--json", "maps"});
  ASSERT_EQ(maps.ExitCode, 0) << maps.Err.constData();
  const QJsonArray names = QJsonDocument::fromJson(maps.Out).object()["maps"].toArray();
  ASSERT_EQ(names.size(), 3);
  EXPECT_EQ(Bytes(names[0]), "a\"b");
  EXPECT_EQ(Bytes(names[1]), "c\\d");
  EXPECT_EQ(Bytes(names[2]), "\x7f\x80\xff");

  // The text form of the same status: the time left past the hour.
  const TCliResult text = cli.Run(To(daemon.Port) + QStringList{"status"});
  ASSERT_EQ(text.ExitCode, 0) << text.Err.constData();
  EXPECT_TRUE(text.Out.contains("time left:  01:02:05\n")) << text.Out.constData();
}

// Whether a value has the example's shape: the same keys with values of the same kinds, every
// element of an array like the example's first.
bool SameShape(const QJsonValue& example, const QJsonValue& value, QString& where) {
  if (example.type() != value.type()) {
    where += QString(": %1 where the example has %2")
                 .arg(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact),
                      QJsonDocument(QJsonArray{example}).toJson(QJsonDocument::Compact));
    return false;
  }
  if (example.isObject()) {
    const QJsonObject e = example.toObject(), v = value.toObject();
    if (e.keys() != v.keys()) {
      where += ": keys " + v.keys().join(',') + " where the example has " + e.keys().join(',');
      return false;
    }
    for (const QString& key : e.keys()) {
      QString inner = where + "." + key;
      if (!SameShape(e[key], v[key], inner)) {
        where = inner;
        return false;
      }
    }
  }
  if (example.isArray()) {
    const QJsonArray e = example.toArray(), v = value.toArray();
    for (qsizetype i = 0; !e.isEmpty() && i < v.size(); ++i) {
      QString inner = where + QString("[%1]").arg(i);
      if (!SameShape(e[0], v[i], inner)) {
        where = inner;
        return false;
      }
    }
  }
  return true;
}

// The JSON example of each command in the manual page, as a reader sees it: the line below
// its mark `.\" json: COMMAND`, with the page's escapes of a minus and a backslash undone.
std::map<QString, QJsonObject> ManualExamples() {
  QFile page(QStringLiteral(BRINDLECAST_CLI_MANUAL));
  std::map<QString, QJsonObject> examples;
  if (!page.open(QIODevice::ReadOnly)) return examples;
  const QList<QByteArray> lines = page.readAll().split('\n');
  static const QRegularExpression mark(R"(^\.\\" json: (\S+)$)");
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const auto m = mark.match(QString::fromUtf8(lines[i]));
    if (!m.hasMatch()) continue;
    QByteArray example = lines[i + 1];
    example.replace("\\-", "-").replace("\\e", "\\");
    examples[m.captured(1)] = QJsonDocument::fromJson(example).object();
  }
  return examples;
}

TEST(CliOutput, EveryCommandsJsonHasTheShapeItsManualPageShows) {
  const std::map<QString, QJsonObject> examples = ManualExamples();
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "200", "--flood", "20"}));
  TCliRunner cli;
  QTemporaryDir dir;
  const QString script = WriteTestFile(dir, "night.cfg", "mp_timelimit 30\nsv_gravity 800\n");
  ASSERT_FALSE(script.isEmpty());
  struct TCase {
    QString Example;
    QStringList Args;
    bool Lines;  // one object a line
  };
  const std::vector<TCase> cases{
      {"status", {"status"}, false},
      {"players", {"players"}, false},
      {"maps", {"maps"}, false},
      {"tail", {"tail", "--for", "1"}, true},
      {"tail", {"exec", "--wait", "1", "status"}, true},
      {"script", {"script", script}, false},
  };
  for (const TCase& c : cases) {
    const std::string what = c.Args.join(' ').toStdString();
    ASSERT_EQ(examples.count(c.Example), 1u) << "the manual page shows no " << what;
    const QJsonObject& example = examples.at(c.Example);
    ASSERT_FALSE(example.isEmpty()) << "the manual page's example of " << what << " is no JSON";
    // Local times to the millisecond, as the lines' times are.
    const QDateTime before = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    const TCliResult r = cli.Run(cli.To(sim) + QStringList{"--json"} + c.Args);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(r.ExitCode, 0) << what << ": " << r.Err.constData();
    const QList<QByteArray> objects =
        c.Lines ? r.Out.trimmed().split('\n') : QList<QByteArray>{r.Out};
    ASSERT_FALSE(objects.isEmpty()) << what;
    for (const QByteArray& object : objects) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(object, &error);
      ASSERT_EQ(error.error, QJsonParseError::NoError) << what << ": " << object.constData();
      QString where = QString::fromStdString(what);
      EXPECT_TRUE(SameShape(example, doc.object(), where)) << where.toStdString();
      if (!c.Lines) continue;
      // The local time the line arrived.
      const QDateTime time =
          QDateTime::fromString(doc.object()["time"].toString(), Qt::ISODateWithMs);
      EXPECT_TRUE(time >= before && time <= after)
          << what << ": " << object.constData() << " outside "
          << before.toString(Qt::ISODateWithMs).toStdString() << " to "
          << after.toString(Qt::ISODateWithMs).toStdString();
    }
  }
  // The commands that change the server print nothing, in either form.
  for (const QStringList& args : {QStringList{"say", "hi"}, QStringList{"vote", "on"}}) {
    const TCliResult r = cli.Run(cli.To(sim) + QStringList{"--json"} + args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.constData();
  }
}

TEST(CliOutput, BadLinesAreSkippedCountedAndToldOncePerKind) {
  struct TCase {
    const char* What;
    QList<QByteArray> Bad;
    QStringList Args;
    QList<QByteArray> Kinds;  // the count's words of each kind
  };
  const std::vector<TCase> cases{
      {"a bad number",
       {"{type STATUS} {up xN}"},
       {"tail", "--for", "1"},
       {"with a bad number (the latest: 'xN' is not a valid integer value)"}},
      {"a bad number before the status",
       {"{type STATUS} {up xN}"},
       {"status"},
       {"with a bad number"}},
      {"a long bad number",
       {"{type STATUS} {up " + QByteArray(300, 'x') + "}"},
       {"status"},
       {"with a bad number (the latest: '" + QByteArray(159, 'x') + "...)"}},
      {"the longest bad number told whole",
       {"{type STATUS} {up " + QByteArray(129, 'x') + "}"},
       {"status"},
       {"with a bad number (the latest: '" + QByteArray(129, 'x') +
        "' is not a valid integer value)"}},
      {"both kinds",
       {"{type UPDATE} {up 1} {data {{vote x}}}", "{type SB} {data {{sb 1}}}",
        "{type STATUS} {up \x1b[2J}"},
       {"tail", "--for", "1"},
       {"with a bad number (the latest: '\\x1b[2J' is not a valid integer value)",
        "with a missing group (the latest: List index out of bounds (1))"}},
  };
  TCliRunner cli;
  for (const TCase& c : cases) {
    TDaemonScript s;
    s.Bad = c.Bad;
    s.Text = {"{type TEXT} {data {still here}}"};
    const TTickingDaemon daemon(s);
    const TCliResult r = cli.Run(To(daemon.Port) + c.Args);
    EXPECT_EQ(r.ExitCode, 0) << c.What << ": " << r.Err.constData();
    EXPECT_FALSE(r.Out.isEmpty()) << c.What;
    // Per kind: the first at once, then the count of all when the run ends.
    EXPECT_EQ(r.Err.count("does not decode"), c.Kinds.size()) << c.What << ":\n"
                                                              << r.Err.constData();
    EXPECT_EQ(r.Err.count('\n'), 2 * c.Kinds.size()) << c.What << ":\n" << r.Err.constData();
    for (const QByteArray& kind : c.Kinds) {
      static const QRegularExpression count("skipped (\\d+) lines of the daemon in all ");
      bool found = false;
      for (const QByteArray& line : r.Err.split('\n')) {
        if (!line.contains(kind) || !line.contains(" in all ")) continue;
        found = true;
        EXPECT_GE(count.match(QString::fromLatin1(line)).captured(1).toInt(), 2)
            << line.constData();
      }
      EXPECT_TRUE(found) << c.What << ": no count " << kind.constData() << " in:\n"
                         << r.Err.constData();
    }
    EXPECT_FALSE(HoldsControlBytes(r.Err)) << r.Err.constData();
  }

  // A single bad line is told at once, and no count follows.
  {
    TDaemonScript s;
    s.AfterInit = {"{type STATUS} {up once}"};
    const TTickingDaemon daemon(s);
    const TCliResult r = cli.Run(To(daemon.Port) + QStringList{"tail", "--for", "1"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
    EXPECT_TRUE(r.Err.contains("does not decode: 'once' is not a valid integer value"))
        << r.Err.constData();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.constData();
  }

  // The reference daemon's own bad lines, in turn with good ones.
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "100", "--malformed"}));
  const TCliResult r = cli.Run(cli.To(sim) + QStringList{"tail", "--for", "2"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
  EXPECT_FALSE(r.Out.isEmpty());
  EXPECT_TRUE(r.Err.contains("does not decode")) << r.Err.constData();
  EXPECT_LE(r.Err.count('\n'), 4) << r.Err.constData();
}

}  // namespace
