// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

// Callers rely on this never returning: they go on to use the checked value without an else
// branch. Exit code 2 sets a bad command line apart from the 1 that main() returns when starting
// fails.
[[noreturn]] void Fail(const QString& message) {
  std::fprintf(stderr, "quorrad-sim: %s\n", qPrintable(message));
  std::fprintf(stderr, "Try 'quorrad-sim --help'.\n");
  std::exit(2);
}

// Both bounds are allowed. An option that was not given yields its default text, which passes
// through the same check. Callers cast the result to narrower types, so the range they pass must
// fit the target: 65535 for the quint16 port, 4294967295 for the quint32 seed.
long long IntOption(const QCommandLineParser& p, const QString& name, long long low,
                    long long high) {
  bool ok = false;
  const long long v = p.value(name).toLongLong(&ok);
  // ok has to be tested on its own: a failed conversion yields 0, which many of the ranges allow,
  // so "--port abc" would otherwise pass as port 0.
  if (!ok || v < low || v > high)
    Fail(QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
             .arg(name)
             .arg(low)
             .arg(high)
             .arg(p.value(name)));
  return v;
}

// Seconds above 0 and up to a day, fractions allowed.
double SecondsOption(const QCommandLineParser& p, const QString& name) {
  bool ok = false;
  const double v = p.value(name).toDouble(&ok);
  // Written as !(v > 0) so that "nan" is refused too, since every comparison with it is false. The
  // cap of a day keeps the conversion to milliseconds within an int: 86400 s is 86400000 ms.
  if (!ok || !(v > 0) || v > 86400)
    Fail(QStringLiteral("--%1 wants seconds above 0, not '%2'").arg(name, p.value(name)));
  return v;
}

// Options are 8-bit texts as the console sends them: the terminal's characters taken as
// Latin-1, the same mapping the console applies to its edit fields.
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

void AddAccess(TSimOptions& o, const QString& given) {
  // The split is at the first '=', so the access string may hold more of them: "admin=a=b" grants
  // level admin to "a=b". The test below catches both a missing '=' (-1) and an empty level (0).
  const qsizetype eq = given.indexOf('=');
  if (eq <= 0) Fail(QStringLiteral("--access wants LEVEL=STRING, not '%1'").arg(given));
  const QString level = given.left(eq).toLower();
  int granted = 0;
  // The level was lowercased, so "Admin" works too. The numbers are the ones HandleCommand()
  // compares with MinAuth.
  if (level == "admin" || level == "2")
    granted = 2;
  else if (level == "user" || level == "1")
    granted = 1;
  else
    Fail(QStringLiteral("--access level must be admin or user, not '%1'").arg(given.left(eq)));
  // A string given twice keeps the level of its last --access.
  o.Access[Bytes(given.mid(eq + 1))] = granted;
}

// Used when --maps is not given. These names skip the checks made on --maps, so a new one must
// hold no blank, brace or line break either.
const char* const kDefaultMaps[] = {"crossfire", "bounce",    "datacore",      "boot_camp",
                                    "stalkyard", "snark_pit", "undertow",      "frenzy",
                                    "gasworks",  "rapidcore", "lambda_bunker", "subtransit"};

}  // namespace

// Returns only with options that passed every check; a bad one ends the process in Fail(), and
// --help and --version end it here too. The application name and version must be set before the
// call, because the version text is built from them.
TSimOptions ParseSimOptions(const QStringList& arguments) {
  QCommandLineParser p;
  p.setApplicationDescription(
      "quorrad-sim: the reference quorrad daemon. It serves a made-up Half-Life server to\n"
      "consoles on TCP: INIT after the access string, UPDATE and STATUS on its clock, TEXT\n"
      "in the text mode each console asks for, and reacts to every console command.");
  // The option objects are kept because parse(), unlike process(), does not act on help and
  // version by itself.
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption version = p.addVersionOption();
  p.addOptions({
      {"port", "TCP port to listen on; 0 picks a free one (default 27016).", "N", "27016"},
      {"listen", "Address to listen on (default 127.0.0.1).", "ADDR", "127.0.0.1"},
      {"access",
       "Grants LEVEL (admin or user) to the access string STRING; repeatable. Any other "
       "access string is denied.",
       "LEVEL=STRING"},
      {"name", "Server name, may hold blanks.", "NAME", "Brindlecast Test Server"},
      {"players", "Number of made-up players (default 6).", "N", "6"},
      {"maps", "Comma-separated map list; the first is the current map.", "a,b,c"},
      {"tick", "Clock of UPDATE and STATUS in milliseconds (default 1000).", "MS", "1000"},
      {"timelimit", "Seconds per map before the rotation moves on (default 1800).", "S", "1800"},
      {"seed", "Seed of the made-up game's chance (default 27015).", "N", "27015"},
      {"record", "Appends every received byte of every connection to FILE.", "FILE"},
      {"flood", "Sends this many ~100-byte TEXT lines per second to consoles in TEXT mode.",
       "LINES_PER_S", "0"},
      {"flood-burst", "Sends N TEXT lines at once when a console chooses TEXT.", "N", "0"},
      {"malformed", "Now and then sends lines with bad numbers, open braces, unknown kinds."},
      {"drip", "Writes every line one byte at a time."},
      {"churn",
       "Every S seconds (may be fractional) a player leaves and another joins: a new one, or "
       "one who left before, now and then under a new name (default: never).",
       "S"},
      {"drop-after", "Closes each connection S seconds (may be fractional) after accepting it.",
       "S"},
      {"max-clients", "Connections served at once; one more is refused (default 64).", "N", "64"},
      {"access-timeout",
       "Seconds a console has for its access line; a console that sends none, or is denied, "
       "is closed then (default 10).",
       "S", "10"},
      {"max-output",
       "Bytes of output that may wait for one console; a console that lets more pile up is "
       "dropped (default 16777216).",
       "BYTES", "16777216"},
      {"drip-queue",
       "With --drip, bytes that may wait to be dripped; lines beyond are skipped (default "
       "16384).",
       "BYTES", "16384"},
      {"down", "The game server starts stopped, until a console starts it."},
      {"outlive-parent",
       "Keeps running when the process that started it ends (by default it stops then, so "
       "that an interrupted test run leaves no daemon behind)."},
  });
  // A fault of the command line is exit code 2, as with every bad value below; --help and
  // --version print and exit with 0.
  if (!p.parse(arguments)) Fail(p.errorText());
  // showHelp() and showVersion() exit and do not return. They come before the check for stray
  // arguments, so "--help foo" still prints the help.
  if (p.isSet(help)) p.showHelp(0);
  if (p.isSet(version)) p.showVersion();
  if (!p.positionalArguments().isEmpty())
    Fail(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));

  TSimOptions o;
  o.Port = static_cast<quint16>(IntOption(p, "port", 0, 65535));
  // Only a numeric address is accepted; a host name is not looked up.
  if (!o.Listen.setAddress(p.value("listen")))
    Fail(QStringLiteral("--listen wants an IP address, not '%1'").arg(p.value("listen")));
  // values() gives every --access in the order given, where value() would give only the last.
  for (const QString& a : p.values("access")) AddAccess(o, a);
  // Every text the daemon sends stays on its line: no CR or LF may come in from the options.
  const auto breaksLine = [](const QString& t) { return t.contains('\r') || t.contains('\n'); };
  // Braces and blanks need no check here, because Init() passes the name through Value().
  if (breaksLine(p.value("name"))) Fail("--name may hold no line break");
  o.ServerName = Bytes(p.value("name"));
  o.Players = static_cast<int>(IntOption(p, "players", 0, 255));
  // --maps has no default text, so isSet() is what tells "not given", which takes the built-in
  // list, from a list that turns out empty, which is an error.
  if (p.isSet("maps")) {
    // "a, b,,c" gives a, b and c: the empty piece is skipped by split() and the blank before b is
    // trimmed. A piece of blanks only is dropped by the test below.
    for (const QString& m : p.value("maps").split(',', Qt::SkipEmptyParts)) {
      const QString map = m.trimmed();
      if (map.isEmpty()) continue;
      // The map list travels as one blank-separated group: a name cannot hold a blank.
      if (map.contains(' ') || map.contains('{') || map.contains('}') || breaksLine(map))
        Fail(
            QStringLiteral("map name '%1' may hold no blank, no brace and no line break").arg(map));
      o.Maps.push_back(Bytes(map));
    }
    // Reached with "--maps ," for example. The list must have an entry, since its first map is the
    // current one.
    if (o.Maps.empty()) Fail("--maps wants at least one map name");
  } else {
    o.Maps.assign(std::begin(kDefaultMaps), std::end(kDefaultMaps));
  }
  o.TickMs = static_cast<int>(IntOption(p, "tick", 10, 3600000));
  o.TimeLimitS = static_cast<int>(IntOption(p, "timelimit", 1, 86400));
  o.Seed = static_cast<quint32>(IntOption(p, "seed", 0, 4294967295LL));
  o.RecordFile = p.value("record");
  // 0 turns the flood off: TSimConnection::Flood() does nothing for a rate that is not above 0.
  o.FloodPerSecond = static_cast<int>(IntOption(p, "flood", 0, 1000000));
  o.FloodBurst = static_cast<int>(IntOption(p, "flood-burst", 0, 1000000));
  o.Malformed = p.isSet("malformed");
  o.Drip = p.isSet("drip");
  o.OutliveParent = p.isSet("outlive-parent");
  o.StartDown = p.isSet("down");
  o.MaxClients = static_cast<int>(IntOption(p, "max-clients", 1, 100000));
  // The lower bounds here and for --drip-queue leave room for SendBurst(), which fills half the
  // limit and needs at least 100 free bytes: half of 4096 is 2048, half of 1024 is 512. A much
  // lower bound could stall the burst for good. The LL matters, as 1 << 40 does not fit an int.
  o.MaxOutput = IntOption(p, "max-output", 4096, 1LL << 40);
  o.DripQueue = IntOption(p, "drip-queue", 1024, 1LL << 30);
  o.AccessTimeoutS = SecondsOption(p, "access-timeout");
  // This option and --churn have no default text, so reading them unset would fail on an empty
  // value; left out, they keep what TSimOptions starts with. --access-timeout has the default 10
  // and can be read without asking.
  if (p.isSet("drop-after")) o.DropAfterS = SecondsOption(p, "drop-after");
  if (p.isSet("churn")) o.ChurnS = SecondsOption(p, "churn");
  return o;
}
