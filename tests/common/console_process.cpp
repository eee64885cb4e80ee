// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <exception>

#include "db/sqlite_db.h"
#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

// Prepares a settings folder from within the calling process, then launches the program on that
// same folder and follows it until it ends. Start has to write the profile before the launch,
// because the child is told to connect as soon as it is up. Settings, data and log all live under
// FHome, so they vanish with the object and must be read before that. Stopping in the destructor
// gives the child a chance to end in order while its folder still exists.
TConsoleProcess::~TConsoleProcess() { Stop(); }

// Saves through the process-wide settings functions, so the folder and the key choice must be set
// beforehand, as Start does.
void WriteLoopbackProfile(quint16 port, const std::string& access) {
  TSettings p;
  p.ModName = "valve";
  p.HostName = "127.0.0.1";
  p.PortName = std::to_string(port);
  p.Auth = access;
  p.SavePassword = true;
  WriteVersion();
  SaveModSettings({p});
  TConfig colours;
  colours.PixelOn = 0xFFFF00;
  colours.PixelOff = 0x808080;
  SaveLcdColors(colours);
  SaveLastMod(0);
}

bool TConsoleProcess::Start(const QString& program, quint16 port, const std::string& access,
                            const QStringList& extra) {
  if (!FHome.isValid()) return false;
  const QString settings = SettingsFolder();
  if (!QDir().mkpath(settings)) return false;
  // The key source and its folder are settled before the profile is written, since its access
  // string is saved with that key.
  SetKeyFileForced(true);
  TKeyStore::SetFolder(settings.toStdString());
  ForgetStoreKey();
  WriteLoopbackProfile(port, access);
  // Runs after the default profile is saved and before the launch, so a caller can still change
  // what the program will read.
  if (BeforeStart) BeforeStart();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_DATA_HOME", DataHome());
  env.insert("XDG_CONFIG_HOME", FHome.filePath("config"));
  env.remove("BRINDLECAST_SETTINGS");
  // With the key file chosen the program never asks a keyring; without a bus nothing else
  // of the desktop is asked either.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.insert("XDG_RUNTIME_DIR", FHome.path());
  env.insert("XDG_CACHE_HOME", FHome.filePath("cache"));
  env.insert("XDG_STATE_HOME", FHome.filePath("state"));
  FProcess.setProcessEnvironment(env);
  // Opening the log for standard output empties it, so it holds the latest start only.
  FProcess.setStandardOutputFile(LogFile());
  FProcess.setStandardErrorFile(LogFile(), QIODevice::Append);
  FProcess.start(program,
                 QStringList{"--settings", settings, "--key-file", "--connect-on-start"} + extra);
  return FProcess.waitForStarted(10000);
}

void TConsoleProcess::Stop() {
  // Also covers a program that was never started. Otherwise this may block for up to 15 seconds:
  // 10 after the polite request, 5 after the kill.
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  if (!FProcess.waitForFinished(10000)) FProcess.kill();
  FProcess.waitForFinished(5000);
}

// Also -1 when the program had already been seen to end, because waitForFinished() then returns
// false; ask once.
int TConsoleProcess::WaitForExit(int ms) {
  if (!FProcess.waitForFinished(ms)) return -1;
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QString TConsoleProcess::LogFile() const { return FHome.filePath("console.log"); }

QByteArray TConsoleProcess::Log() const {
  QFile f(LogFile());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The table name is joined into the statement because SQLite cannot bind an identifier as a
// parameter. Whatever the database class throws becomes -1, so callers can poll until the file is
// ready.
long long HistoryRows(const QString& file, const char* table) {
  if (!QFile::exists(file)) return -1;
  try {
    TSqliteDb db(file.toStdString(), TSqliteDb::TMode::ReadOnly, "history file");
    return db.QueryInt((std::string("SELECT count(*) FROM ") + table).c_str());
  } catch (const std::exception&) {
    return -1;
  }
}
