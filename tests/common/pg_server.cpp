// SPDX-License-Identifier: GPL-3.0-or-later
#include "pg_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <algorithm>

namespace {

// Finds an installed PostgreSQL, builds a throwaway cluster in a temporary folder and talks to it
// through libpq. Start makes the folder and the cluster once, then launches the server; Stop
// leaves both in place, so a later Start goes straight to pg_ctl. The server programs go through
// Run, which leaves the reason for a failure in FError. Exec and Query open a connection of their
// own for each call and hand errors back as text.
constexpr int kPort = 5432;  // only the socket's name: the server listens on no address

// The newest installed server's programs, or empty.
std::string ServerBin() {
  QDir root("/usr/lib/postgresql");
  QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Compared as numbers: as text, "9" would sort ahead of "15". A name that is no integer, such as
  // "9.6", counts as 0 and goes to the end.
  std::sort(versions.begin(), versions.end(),
            [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
  for (const QString& v : versions) {
    const QString bin = root.filePath(v + "/bin");
    if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl")) return bin.toStdString();
  }
  return "";
}

bool HasTrigrams() {
  QDir root("/usr/share/postgresql");
  for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFile::exists(root.filePath(v + "/extension/pg_trgm.control"))) return true;
  return false;
}

}  // namespace

TPgServer::TPgServer() : FBin(ServerBin()) {}

TPgServer::~TPgServer() { Stop(); }

std::string TPgServer::Missing() {
  if (ServerBin().empty())
    return "PostgreSQL is not installed (Debian package postgresql: no initdb and pg_ctl under "
           "/usr/lib/postgresql)";
  if (!HasTrigrams())
    return "the pg_trgm extension is not installed (Debian package postgresql-contrib)";
  return "";
}

bool TPgServer::Run(const std::string& what, const std::string& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C");
  p.setProcessEnvironment(env);
  QStringList all;
  QString exe = QString::fromStdString(FBin + "/" + program);
  if (::geteuid() == 0) {
    // The server refuses to run as root: nobody runs it, in a folder given to nobody.
    all << "--reuid=nobody"
        << "--regid=nogroup"
        << "--clear-groups"
        << "--" << exe;
    exe = "setpriv";
  }
  p.setWorkingDirectory(FDir->path());
  // As root this runs setpriv with the options above, then "--", the server program and its
  // arguments, so that a "-D" reaches initdb and is not read by setpriv.
  p.start(exe, all + args);
  if (!p.waitForStarted(30000) || !p.waitForFinished(120000) ||
      p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // A timeout leads here too, so the program may still be running; it is ended before its output
    // is collected.
    p.kill();
    p.waitForFinished(5000);
    FError = what + " failed (" + exe.toStdString() + "): " + p.errorString().toStdString() + "\n" +
             p.readAll().toStdString();
    QFile log(FDir->filePath("server.log"));
    if (log.open(QIODevice::ReadOnly)) FError += "\nserver log:\n" + log.readAll().toStdString();
    return false;
  }
  return true;
}

bool TPgServer::Start() {
  FError.clear();
  if (FRunning) return true;
  if (FBin.empty()) {
    FError = Missing();
    return false;
  }
  if (!FDir) {
    // Under /tmp, which nobody can pass through, whatever TMPDIR the tests were given.
    FDir = std::make_unique<QTemporaryDir>("/tmp/brindlecast-pg-XXXXXX");
    if (!FDir->isValid()) {
      FError = "no temporary folder: " + FDir->errorString().toStdString();
      FDir.reset();
      return false;
    }
    QDir(FDir->path()).mkdir("sock");
    QFile pw(FDir->filePath("pw"));
    if (!pw.open(QIODevice::WriteOnly) || pw.write(Password().c_str()) < 0) {
      FError = "the password file cannot be written";
      return false;
    }
    pw.close();
    // QTemporaryDir gives access to the folder's owner alone, so without the change of owner
    // neither initdb nor the server, both run as nobody, could get in.
    if (::geteuid() == 0) {
      for (const char* f : {"", "/sock", "/pw"})
        if (::chown((FDir->path().toStdString() + f).c_str(), 65534, 65534) != 0) {
          FError = "the server's folder cannot be given to nobody";
          return false;
        }
    }
  }
  const QString data = FDir->filePath("data");
  if (!FMade) {
    if (!Run("initdb", "initdb",
             {"-D", data, "-U", QString::fromStdString(User()), "--pwfile", FDir->filePath("pw"),
              "--auth=scram-sha-256", "--no-locale", "-E", "UTF8", "--no-sync"}))
      return false;
    FMade = true;
  }
  // The socket lies in this object's own folder, so the fixed port does not clash with another
  // server on the machine.
  const QString options = QString("-c listen_addresses='' -k %1 -p %2 -c fsync=off")
                              .arg(FDir->filePath("sock"))
                              .arg(kPort);
  if (!Run("pg_ctl start", "pg_ctl",
           {"-D", data, "-l", FDir->filePath("server.log"), "-w", "-t", "120", "-o", options,
            "start"}))
    return false;
  FRunning = true;
  return true;
}

void TPgServer::Stop() {
  if (!FRunning) return;
  // Cleared before pg_ctl runs, so that after a failed stop the destructor does not try again.
  FRunning = false;
  Run("pg_ctl stop", "pg_ctl", {"-D", FDir->filePath("data"), "-m", "fast", "-w", "stop"});
}

std::string TPgServer::ConnInfo(const std::string& database) const {
  // libpq takes a host that begins with a slash as a socket folder. Before the first Start there
  // is no folder, and the placeholder path makes the connection fail instead of reaching some
  // other server.
  return "host=" + (FDir ? FDir->filePath("sock").toStdString() : std::string("/nonexistent")) +
         " port=" + std::to_string(kPort) + " dbname=" + database + " user=" + User();
}

std::string TPgServer::Query(const std::string& database, const std::string& sql) {
  const std::string conninfo = ConnInfo(database) + " password=" + Password();
  PGconn* c = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  // Takes the first column of a result with exactly one row; no rows, or two, go to the error
  // branch. The value is copied into out before PQclear frees it.
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                        ? PQgetvalue(r, 0, 0)
                        : "error: " + std::string(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  return out;
}

std::string TPgServer::Exec(const std::string& database, const std::string& sql) {
  const std::string conninfo = ConnInfo(database) + " password=" + Password();
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    // Dropping a database that is not there with IF EXISTS raises a notice, which libpq would
    // otherwise print to stderr.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

std::string TPgServer::NewDatabase(const std::string& name) {
  // Two calls, because statements sent in one PQexec string share a transaction, and PostgreSQL
  // refuses to create or drop a database inside one.
  const std::string dropped = Exec("postgres", "DROP DATABASE IF EXISTS \"" + name + "\"");
  const std::string made = Exec("postgres", "CREATE DATABASE \"" + name + "\"");
  // The drop's error takes precedence, and success clears an older one. The connection string is
  // returned either way, so a caller learns of a failure from Error().
  FError = dropped.empty() ? made : dropped;
  return ConnInfo(name);
}
