// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-settings and its text form: export then import gives the same tree, import
// replaces only what it names, a bad line stops with its number and changes nothing, and the
// command line keeps access strings protected.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "settings/settings_ops.h"
#include "settings_text.h"
#include "store_fixture.h"
#include "tool_run.h"

using SettingsTool = TStoreTest;

// Fills the store with settings that are awkward to write as text, exports it, deletes the tree,
// imports the text and exports again. Two equal texts show that import rebuilt what export had
// written.
TEST_F(SettingsTool, ExportThenImportGivesTheSameTree) {
  const TModSettings mods = {{"adm1n", "127.0.0.1", "27015", "valve", true},
                             {"", "host name", "x", "Counter Strike", false}};
  SaveModSettings(mods);
  WriteVersion();
  TConfig config;
  config.Border = kClNone;
  // The top bit is set, so as a signed 32-bit number this is -2147483640. The round trip has to
  // keep the sign and every bit.
  config.PixelOff = static_cast<std::int32_t>(0x80000008u);
  SaveLcdColors(config);
  TFontSettings font;
  font.fsBold = true;
  SaveFont(font);
  {
    TKeyStore reg;
    // The key name itself holds quotes, and the values below hold line ends, a tab, a control
    // byte, and 0xE9, which is not valid UTF-8 on its own. Each must survive in a format that is
    // read line by line.
    reg.OpenKey(Root("Macros\\Say \"hi\""));
    reg.WriteString("", "line one\nline\ttwo \x01\xe9");
    // Name and data both begin and end with a blank, and the data holds brackets, an equals sign
    // and quotes, which the text form uses for its own structure.
    reg.WriteString(" padded ", " [x] = \"y\" ");
    reg.WriteString("Empty", "");
    reg.WriteString("Cr", "one\rtwo\r");
    reg.WriteString("Trailing", "ends in a blank ");
    // The closing bracket inside the name is also the character that ends a section header, so a
    // header cannot simply be cut at the first one.
    reg.OpenKey(Root("Scripts\\map]cycle"));
    reg.WriteExpandString("Path", "$HOME/maps.cfg");
    // A key without values has no value line to carry it, so its section header alone must bring
    // it back.
    reg.CreateKey(Root("Empty\\Key"));
  }
  const std::string first = ExportSettingsText(kRootKey);
  // Without this the second export could show values left from the setup rather than values that
  // import wrote.
  TKeyStore().DeleteKey(Root());
  ImportSettingsText(ParseSettingsText(first));
  EXPECT_EQ(ExportSettingsText(kRootKey), first);
  {
    // Equal exports alone would not reveal a character that the first export had already dropped,
    // since both texts would lack it. These two values are therefore read straight from the store.
    TKeyStore reg;
    reg.OpenKey(Root("Macros\\Say \"hi\""));
    EXPECT_EQ(reg.ReadString("Cr"), "one\rtwo\r");
    EXPECT_EQ(reg.ReadString("Trailing"), "ends in a blank ");
  }
  TModSettings loaded;
  LoadModSettings(loaded);
  // The profiles come back in another order than they were saved: "Counter Strike" before "valve".
  // That is why the expected list is swapped.
  EXPECT_EQ(loaded, (TModSettings{mods[1], mods[0]}));
  EXPECT_EQ(first.find("adm1n"), std::string::npos);  // only the protected form
}

// The text spells keys and value names in another case than the store does, so the test also shows
// that matching ignores case.
TEST_F(SettingsTool, ImportReplacesWhatItNamesAndLeavesTheRest) {
  PutString(Root("MOD\\valve"), "HostName", "old");
  PutString(Root("MOD\\valve"), "PortName", "27015");
  // Stored as an integer here and imported as a string below, so that import has to replace the
  // type along with the data.
  PutInteger(Root(), "LastMOD", 0);
  ImportSettingsText(
      ParseSettingsText("[\\Software\\Velmarch\\quorrad-client\\mod\\VALVE]\n"
                        "hostname string = new\n"
                        "SavePassword boolean = yes\n"
                        "[\\Software\\Velmarch\\quorrad-client]\n"
                        "LastMOD string = 3\n"));
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve"));
  EXPECT_EQ(reg.ReadString("HostName"), "new");
  // HostName keeps the spelling it was first stored with, although the text says "hostname".
  // PortName is not in the text and stays, and SavePassword is added.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"HostName", "PortName", "SavePassword"}));
  EXPECT_EQ(reg.ReadString("PortName"), "27015");
  EXPECT_TRUE(reg.ReadBool("SavePassword"));
  reg.OpenKey(Root());
  EXPECT_EQ(reg.ValueType("LastMOD"), TValueType::String);
  // Neither the setup above nor the imported text writes Version, so this value was added on the
  // way.
  EXPECT_EQ(reg.ReadString("Version"), "0.89");  // so that the console loads it
}

TEST_F(SettingsTool, BadLineStopsWithItsNumber) {
  struct {
    const char* text;
    int line;
    // A part of the message that is enough to tell which rule was broken, so the rest of the
    // wording may change without breaking the test.
    const char* says;
  } const cases[] = {
      {"[\\A]\nx float = 1\n", 2, "Unknown type \"float\""},
      {"# c\n\n[\\A]\nx integer 1\n", 4, "\"=\" expected"},
      {"x string = 1\n", 1, "needs a [key] section"},
      {"[\\A]\nx string = \"open\n", 2, "closing quote"},
      {"[\\A]\nok integer = 1\nn integer = 12a\n", 3, "\"12a\" is not a 32-bit integer"},
      {"[\\A]\nn integer = 2147483648\n", 2, "not a 32-bit integer"},
      {"[\\A]\nb boolean = maybe\n", 2, "not a boolean"},
      {"[A\\B]\n", 1, "beginning with"},
      {"[\\A] x\n", 1, "follow"},
      {"[\\A\n", 1, "closing \"]\""},
      {"[\\A]\nname\n", 2, "NAME TYPE = DATA"},
      {"[\\A]\ns string = \"a\\qb\"\n", 2, "Unknown escape"},
      {"[\\A]\nn integer = 0x 5\n", 2, "not a 32-bit integer"},
      {"[\\A]\nn integer = 0x+5\n", 2, "not a 32-bit integer"},
      {"[\\A]\nn integer = \" 5\"\n", 2, "not a 32-bit integer"},
      {"[\\A]\nn integer = 0x100000000\n", 2, "not a 32-bit integer"},
      {"[\\A]\nn integer = -\n", 2, "not a 32-bit integer"},
  };
  for (const auto& c : cases) {
    try {
      ParseSettingsText(c.text);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the loop go
      // on, so one run reports every text that was wrongly read.
      ADD_FAILURE() << c.text << " was read";
    } catch (const ESettingsTextError& e) {
      EXPECT_EQ(e.Line, c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Decimal numbers must fit the signed range, but hexadecimal ones may use all 32 bits and are
// taken as a bit pattern: 0xFFFFFFFF gives -1, while decimal 2147483648 is refused in the test
// above. A leading plus and an upper-case 0X are accepted too.
TEST_F(SettingsTool, NumbersInTheirWrittenForms) {
  const auto sections = ParseSettingsText(
      "[\\A]\na integer = -2147483648\nb integer = +7\nc integer = 0xFFFFFFFF\n"
      "d integer = 0x80000008\ne integer = 0XfF\n");
  std::vector<std::int32_t> numbers;
  // The values are compared as one list, so this also relies on the parser keeping them in the
  // order they were written.
  for (const TTextValue& v : sections.at(0).Values) numbers.push_back(v.Number);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{INT32_MIN, 7, -1,
                                                static_cast<std::int32_t>(0x80000008u), 255}));
}

TEST_F(SettingsTool, PlainAccessStringIsExportedProtected) {
  PutString(Root("MOD\\valve"), "Auth", "plain pass");
  // Here "Auth" is the data and not the value name. It must come back unchanged, so protection has
  // to go by the name.
  PutString(Root("MOD\\valve"), "HostName", "Auth");
  PutString(Root("Macros\\Auth"), "Auth", "say hello");  // no profile: exported as it stands
  const std::string text = ExportSettingsText(kRootKey);
  EXPECT_EQ(text.find("plain pass"), std::string::npos) << text;
  EXPECT_NE(text.find("say hello"), std::string::npos) << text;
  // The import starts from an empty tree, so the access string read below can only come from the
  // protected form in the text.
  TKeyStore().DeleteKey(Root());
  ImportSettingsText(ParseSettingsText(text));
  TModSettings mods;
  ASSERT_FALSE(LoadModSettings(mods));
  // Loading undoes the protection: the profile holds the clear string although the exported text
  // did not.
  EXPECT_EQ(mods.at(0).Auth, "plain pass");
  EXPECT_EQ(mods.at(0).HostName, "Auth");
}

// A key written with doubled or trailing backslashes is the key the store writes: a profile's
// access string under it is stored protected, and the root gets its Version.
TEST_F(SettingsTool, OddlyWrittenKeysAreJudgedAsTheStoreWritesThem) {
  const char* const sections[] = {
      "[\\Software\\Velmarch\\quorrad-client\\MOD\\valve\\]",
      "[\\software\\\\velmarch\\quorrad-client\\mod\\valve]",
      "[\\\\Software\\Velmarch\\quorrad-client\\\\MOD\\valve\\\\]",
  };
  for (const char* section : sections) {
    SCOPED_TRACE(section);
    // Deletes from the top key and not just from Root(), so that no round finds keys, or their
    // spelling, left by the one before.
    TKeyStore().DeleteKey("\\Software");
    ImportSettingsText(ParseSettingsText(std::string(section) + "\nAuth string = clear pass\n"));
    TKeyStore reg;
    ASSERT_TRUE(reg.OpenKey(Root("MOD\\valve"), false));
    // Two checks are needed: the first shows that the stored form is not the clear text, the
    // second that it still opens to exactly what was written.
    EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth"))) << reg.ReadString("Auth");
    EXPECT_EQ(UnprotectSecret(reg.ReadString("Auth")), "clear pass");
    reg.OpenKey(Root());
    EXPECT_EQ(reg.ReadString("Version"), "0.89");
  }
}

// "set ... secret -" takes the access string from standard input, so that it never stands
// in the process list: its first line, without the line end; "import -" reads the text there.
TEST_F(SettingsTool, AccessStringAndImportComeFromStandardInput) {
  // A line feed, a carriage return with line feed, no line end at all, and a second line to be
  // ignored: all four must store the same "s3cret pass".
  const QByteArray inputs[] = {"s3cret pass\n", "s3cret pass\r\n", "s3cret pass",
                               "s3cret pass\nsecond line\n"};
  for (const QByteArray& input : inputs) {
    SCOPED_TRACE(input.toStdString());
    TKeyStore().DeleteKey("\\Software");
    const TToolRun set = RunTool(FFolder, {"set", "MOD\\valve", "Auth", "secret", "-"}, &input);
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    TKeyStore reg;
    ASSERT_TRUE(reg.OpenKey(Root("MOD\\valve"), false));
    EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth"))) << reg.ReadString("Auth");
    EXPECT_EQ(UnprotectSecret(reg.ReadString("Auth")), "s3cret pass");
  }
  // Nothing to read is an error and stores nothing; a string value "-" stays "-".
  TKeyStore().DeleteKey("\\Software");
  const QByteArray none;
  EXPECT_EQ(RunTool(FFolder, {"set", "MOD\\valve", "Auth", "secret", "-"}, &none).ExitCode, 1);
  // The key must not exist either: the failure has to come before the store is touched, not
  // between creating the key and writing the value.
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\valve")));
  // Only the type "secret" gives "-" its special meaning. Standard input is empty here as well,
  // yet the command succeeds because it does not read from it.
  ASSERT_EQ(RunTool(FFolder, {"set", "MOD\\valve", "HostName", "string", "-"}, &none).ExitCode, 0);
  EXPECT_EQ(RunTool(FFolder, {"get", "MOD\\valve", "HostName"}).Out, "-\n");

  // The type "secret" carries the access string in clear inside the text, and import protects it
  // when storing.
  const QByteArray text =
      "[\\Software\\Velmarch\\quorrad-client\\MOD\\hldm]\n"
      "HostName string = piped.example\n"
      "Auth secret = piped pass\n";
  const TToolRun import = RunTool(FFolder, {"import", "-"}, &text);
  ASSERT_EQ(import.ExitCode, 0) << import.Err;
  TKeyStore reg;
  ASSERT_TRUE(reg.OpenKey(Root("MOD\\hldm"), false));
  EXPECT_EQ(reg.ReadString("HostName"), "piped.example");
  EXPECT_EQ(UnprotectSecret(reg.ReadString("Auth")), "piped pass");
}

// On a terminal the tool asks for the access string and does not echo it.
TEST_F(SettingsTool, AccessStringTypedOnATerminalIsNotEchoed) {
  int master = -1;
  // forkpty starts the child with a new pseudo-terminal as its standard input, output and error.
  // The test holds the master end, where it types as a user would and sees what the screen would
  // show.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // The argument list of execl ends at a null pointer. The call is variadic, so the cast makes
    // sure that a pointer is what gets passed.
    execl(BRINDLECAST_SETTINGS_TOOL, BRINDLECAST_SETTINGS_TOOL, "--settings", FFolder.c_str(),
          "set", "MOD\\valve", "Auth", "secret", "-", static_cast<char*>(nullptr));
    // Reached only if execl fails. The child is still a copy of the test process, so it leaves by
    // _exit, without running exit handlers or flushing copied buffers. Status 127 then fails the
    // exit check below.
    _exit(127);
  }
  std::string seen;
  // Reads what the terminal shows until want appears or the tool closes it.
  auto readUntil = [&](const std::string& want) {
    char buffer[256];
    while (seen.find(want) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return false;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  // The test must wait for the prompt before typing: input sent earlier could arrive while the
  // terminal still echoes, and would then appear in seen.
  ASSERT_TRUE(readUntil("Access string: ")) << seen;
  const std::string typed = "typed on a tty\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  // The byte is not expected in the output, so this reads until the terminal closes and its result
  // is ignored. Reading to the end before waitpid also keeps the tool from blocking on output that
  // nobody takes.
  readUntil("\x01");  // to the end of what the tool shows
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The terminal echoes again once the tool is done.
  termios after{};
  // The terminal's modes are read through the master, so this has to come before close.
  ASSERT_EQ(tcgetattr(master, &after), 0) << std::strerror(errno);
  EXPECT_TRUE(after.c_lflag & ECHO);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_EQ(seen.find("typed on a tty"), std::string::npos) << seen;
  TKeyStore reg;
  ASSERT_TRUE(reg.OpenKey(Root("MOD\\valve"), false));
  EXPECT_EQ(UnprotectSecret(reg.ReadString("Auth")), "typed on a tty");
}

// The first two lines are good and only the third is bad. That HostName stays "kept" shows that
// the whole text is checked before anything is written.
TEST_F(SettingsTool, ToolImportOfABadFileChangesNothing) {
  PutString(Root("MOD\\valve"), "HostName", "kept");
  const std::string before = ExportSettingsText(kRootKey);
  const std::string file = FTemp.filePath("bad.txt").toStdString();
  WriteFileBytes(file,
                 "[\\Software\\Velmarch\\quorrad-client\\MOD\\valve]\n"
                 "HostName string = changed\n"
                 "PortName integer = x27015\n");
  const TToolRun r = RunTool(FFolder, {"import", QString::fromStdString(file)});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find(file + ": line 3: "), std::string::npos) << r.Err;
  EXPECT_EQ(ExportSettingsText(kRootKey), before);
}

TEST_F(SettingsTool, CommandLineKeepsAccessStringsProtected) {
  // The first two entries of set are the key and the value name, which the loop uses again to
  // build the matching get.
  struct {
    QStringList set;
    std::string shown;  // empty: the protected form
  } const cases[] = {
      {{"MOD\\valve", "HostName", "string", "127.0.0.1"}, "127.0.0.1"},
      {{"MOD\\valve", "PortName", "string", "27015"}, "27015"},
      {{"MOD\\valve", "SavePassword", "boolean", "true"}, "1"},
      {{"MOD\\valve", "Auth", "secret", "s3cret pass"}, ""},
      {{"\\Software\\Velmarch\\quorrad-client\\LCD", "PixelOn", "integer", "0xFFFF00"}, "16776960"},
  };
  // What get prints is the stored value and not the text that was typed: boolean true comes back
  // as 1, and 0xFFFF00 as 255 * 65536 + 255 * 256 = 16776960. A key with a leading backslash is a
  // full path, the others lie below the program's root.
  for (const auto& c : cases) {
    const TToolRun set = RunTool(FFolder, QStringList{"set"} + c.set);
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const TToolRun get = RunTool(FFolder, {"get", c.set[0], c.set[1]});
    ASSERT_EQ(get.ExitCode, 0) << get.Err;
    if (c.shown.empty()) {
      EXPECT_TRUE(IsProtectedSecret(get.Out)) << get.Out;
      EXPECT_EQ(get.Out.find("s3cret"), std::string::npos);
    } else {
      EXPECT_EQ(get.Out, c.shown + "\n");
    }
  }
  EXPECT_EQ(RunTool(FFolder, {"export"}).Out.find("s3cret"), std::string::npos);
  // Nothing but the tool's set commands has written settings in this test, and they must leave a
  // tree whose version is accepted and whose profile loads whole.
  EXPECT_TRUE(CheckVersion());
  TModSettings mods;
  ASSERT_FALSE(LoadModSettings(mods));
  EXPECT_EQ(mods[0], (TSettings{"s3cret pass", "127.0.0.1", "27015", "valve", true}));

  const TToolRun missing = RunTool(FFolder, {"get", "MOD\\valve", "Nothing"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("no value \"Nothing\""), std::string::npos) << missing.Err;
  // An unknown type ends with 1, while an unknown command on the next line ends with 2.
  EXPECT_EQ(RunTool(FFolder, {"set", "MOD\\valve", "x", "float", "1"}).ExitCode, 1);
  EXPECT_EQ(RunTool(FFolder, {"frobnicate"}).ExitCode, 2);
}

// Follows the key file through its life: not there at first, created when the first access string
// is stored, and then unchanged by both move commands.
TEST_F(SettingsTool, KeyCommandsWithoutAKeyringKeepTheKeyFile) {
  TToolRun where = RunTool(FFolder, {"key", "where"});
  EXPECT_EQ(where.ExitCode, 0);
  EXPECT_EQ(where.Out, "file " + SecretKeyFile() + " (no key yet)\n");
  EXPECT_NE(where.Err.find("no keyring service answers"), std::string::npos) << where.Err;
  ASSERT_EQ(RunTool(FFolder, {"set", "MOD\\valve", "Auth", "secret", "adm1n"}).ExitCode, 0);
  // These bytes are the reference for the checks below. If a move replaced the key, the access
  // string already stored could no longer be opened.
  const QByteArray key = FileBytes(SecretKeyFile());
  ASSERT_EQ(key.size(), 32);
  EXPECT_EQ(RunTool(FFolder, {"key", "where"}).Out, "file " + SecretKeyFile() + "\n");

  const TToolRun move = RunTool(FFolder, {"key", "move-to-keyring"});
  EXPECT_EQ(move.ExitCode, 1);
  EXPECT_NE(move.Err.find("cannot move into the desktop's keyring"), std::string::npos) << move.Err;
  EXPECT_EQ(FileBytes(SecretKeyFile()), key);

  // The key is in the file already, so the move succeeds without rewriting it. What changes is the
  // reason that "key where" gives afterwards: the file is now reported as chosen.
  EXPECT_EQ(RunTool(FFolder, {"key", "move-to-file"}).ExitCode, 0);
  EXPECT_EQ(FileBytes(SecretKeyFile()), key);
  where = RunTool(FFolder, {"key", "where"});
  EXPECT_EQ(where.Out, "file " + SecretKeyFile() + "\n");
  EXPECT_NE(where.Err.find("chosen"), std::string::npos) << where.Err;
  const TToolRun get = RunTool(FFolder, {"--key-file", "get", "MOD\\valve", "Auth"});
  EXPECT_EQ(get.ExitCode, 0);
  EXPECT_TRUE(IsProtectedSecret(get.Out)) << get.Out;
}

namespace {
// The 1-based number of the first line of text that begins with start, after the line that
// begins with after.
int LineOf(const std::string& text, const std::string& after, const std::string& start) {
  std::size_t from = 0;
  bool seen = false;
  for (int number = 1; from < text.size(); ++number) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    // rfind with position 0 compares only at the beginning of the line. This test stands before
    // the one that sets seen, so the line that matches after is never returned itself.
    if (seen && line.rfind(start, 0) == 0) return number;
    if (line.rfind(after, 0) == 0) seen = true;
    from = end + 1;
  }
  // Lines count from 1, so 0 can only mean that nothing was found.
  return 0;
}
}  // namespace

// A move to another machine: the protected form opens only with the key it was made with, so
// import warns of each such value and stores nothing for it; --plain-secrets carries the
// access strings in clear, and import protects them with the new store's key.
TEST_F(SettingsTool, AccessStringsMoveToAnotherStoreOnlyInClear) {
  // The second profile has an empty access string. It is exported in protected form too, so the
  // import below has to warn about both profiles.
  SaveModSettings({{"adm1n pass", "10.0.0.1", "27015", "valve", true},
                   {"", "10.0.0.2", "27016", "cstrike", true}});
  WriteVersion();
  const std::string plainFile = FTemp.filePath("plain.txt").toStdString();
  const std::string protectedFile = FTemp.filePath("protected.txt").toStdString();
  // The file exists beforehand and others may read it. Export must therefore narrow the mode of an
  // existing file to 0600, not only create new files that way.
  WriteFileBytes(plainFile, "an older export");
  ASSERT_EQ(::chmod(plainFile.c_str(), 0644), 0);

  const TToolRun plain =
      RunTool(FFolder, {"export", "--plain-secrets", QString::fromStdString(plainFile)});
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
  EXPECT_NE(plain.Err.find("warning: The access strings are written in clear text"),
            std::string::npos)
      << plain.Err;
  EXPECT_EQ(Mode(plainFile), 0600);
  EXPECT_TRUE(FileBytes(plainFile).contains("Auth secret = adm1n pass\n"));
  const TToolRun protectedRun = RunTool(FFolder, {"export", QString::fromStdString(protectedFile)});
  EXPECT_EQ(protectedRun.ExitCode, 0) << protectedRun.Err;
  EXPECT_EQ(protectedRun.Err.find("warning"), std::string::npos) << protectedRun.Err;
  const std::string protectedText = FileBytes(protectedFile).toStdString();
  EXPECT_EQ(protectedText.find("adm1n"), std::string::npos);

  // An empty folder stands for the other machine: its store has no key in common with the first
  // one.
  QTemporaryDir otherMachine;
  const std::string other = otherMachine.filePath("s").toStdString();
  const TToolRun blocked = RunTool(other, {"import", QString::fromStdString(protectedFile)});
  // Values that cannot be opened are warnings, not a failure: the rest of the file is imported and
  // the exit code stays 0.
  EXPECT_EQ(blocked.ExitCode, 0) << blocked.Err;
  for (const char* mod : {"valve", "cstrike"}) {
    // The expected line number is worked out from the exported text, so the test does not depend
    // on how many lines export writes before the profile.
    const int line = LineOf(
        protectedText, "[\\Software\\Velmarch\\quorrad-client\\MOD\\" + std::string(mod), "Auth ");
    ASSERT_GT(line, 0) << mod;
    const std::string expected = protectedFile + ": line " + std::to_string(line) +
                                 ": The access string of the MOD \"" + mod +
                                 "\" is protected with another store's key";
    EXPECT_NE(blocked.Err.find(expected), std::string::npos) << blocked.Err;
  }
  // From here on the store calls in this process work on the other folder. Until now only the
  // tool, started with that folder, has used it.
  TKeyStore::SetFolder(other);
  {
    TKeyStore reg;
    reg.OpenKey(Root("MOD\\valve"));
    EXPECT_FALSE(reg.ValueExists("Auth"));  // nothing that nobody could open
    EXPECT_EQ(reg.ReadString("HostName"), "10.0.0.1");
  }
  const TToolRun moved = RunTool(other, {"import", QString::fromStdString(plainFile)});
  EXPECT_EQ(moved.ExitCode, 0) << moved.Err;
  EXPECT_EQ(moved.Err.find("warning"), std::string::npos) << moved.Err;
  TModSettings mods;
  ASSERT_FALSE(LoadModSettings(mods));
  // cstrike loads before valve, so the empty access string comes first although valve was saved
  // first.
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].Auth, "");
  EXPECT_EQ(mods[1].Auth, "adm1n pass");
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve"));
  EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth")));

  // An access string written in clear as a plain string is protected all the same.
  ImportSettingsText(ParseSettingsText(
      "[\\Software\\Velmarch\\quorrad-client\\MOD\\dod]\nAuth string = typed by hand\n"));
  reg.OpenKey(Root("MOD\\dod"));
  EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth")));
  EXPECT_EQ(UnprotectSecret(reg.ReadString("Auth")), "typed by hand");
}

// Exit code 2 stands for a command line that cannot be understood, and 1 for a well-formed command
// that fails while it runs. File errors are compared with strerror, so the expected text is the
// system's own.
TEST_F(SettingsTool, CommandLineFaultsAndFilesSayWhy) {
  PutString(Root("MOD\\valve"), "HostName", "h");
  const QString missingFolder = FTemp.filePath("no such folder");
  struct {
    QStringList args;
    int exitCode;
    std::string says;  // on standard error
  } const cases[] = {
      {{"expot"}, 2, "unknown command 'expot'"},
      {{}, 2, "a COMMAND is needed"},
      {{"get", "MOD\\valve"}, 2, "usage: get KEY VALUE"},
      {{"import"}, 2, "usage: import FILE"},
      {{"export", "--frob"}, 2, "unknown option '--frob'"},
      {{"export", "a", "b"}, 2, "one FILE at most"},
      {{"export", "--key"}, 2, "--key needs a KEY"},
      {{"import", FTemp.filePath("missing.txt")}, 1, std::strerror(ENOENT)},
      {{"import", FTemp.path()}, 1, std::strerror(EISDIR)},
      {{"export", missingFolder + "/out.txt"}, 1, std::strerror(ENOENT)},
      {{"export", "--key", "NoSuch"}, 1, "There is no key \"" + Root("NoSuch") + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const TToolRun r = RunTool(FFolder, c.args);
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(QFileInfo::exists(missingFolder));  // the failed export created nothing
  const TToolRun version = RunTool(FFolder, {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("brindlecast-settings ") + BRINDLECAST_VERSION + "\n");
}

TEST_F(SettingsTool, SlashSeparatesKeysAndExportTakesAnySubtree) {
  ASSERT_EQ(RunTool(FFolder, {"set", "MOD/valve", "HostName", "string", "10.0.0.9"}).ExitCode, 0);
  // All three spellings must reach the value that was set with a slash: relative with either
  // separator, and as a full path with a leading slash.
  for (const QString key :
       {"MOD\\valve", "MOD/valve", "/Software/Velmarch/quorrad-client/MOD/valve"}) {
    const TToolRun get = RunTool(FFolder, {"get", key, "HostName"});
    EXPECT_EQ(get.Out, "10.0.0.9\n") << key.toStdString() << ": " << get.Err;
  }
  // A tree of another layout, set aside at a start, is seen through export --key.
  PutString(Root(), "Version", "0.5");
  PutString(Root("Macros\\hi"), "Text", "say hi");
  // False means that the tree was not accepted. The call has moved it to a key whose name ends in
  // the old version, so the writes below go into a new tree.
  ASSERT_FALSE(CheckVersion());
  const std::string aside = "\\Software\\Velmarch\\quorrad-client (set aside, version 0.5)";
  PutString(Root("MOD\\cstrike"), "HostName", "10.0.0.7");
  PutString(Root("Macros\\new"), "Text", "say new");
  const TToolRun asideRun = RunTool(FFolder, {"export", "--key", QString::fromStdString(aside)});
  EXPECT_EQ(asideRun.ExitCode, 0) << asideRun.Err;
  EXPECT_NE(asideRun.Out.find("[" + aside + "\\Macros\\hi]\nText string = say hi\n"),
            std::string::npos)
      << asideRun.Out;
  // "say new" was written after the old tree was set aside. Finding it here would mean that the
  // export had strayed into the current tree.
  EXPECT_EQ(asideRun.Out.find("say new"), std::string::npos);
  // The key may also be joined to the option with an equals sign. Only that subtree is written, so
  // neither its neighbour Macros nor the root's own Version may appear.
  const TToolRun mod = RunTool(FFolder, {"export", "--key=MOD"});
  EXPECT_NE(mod.Out.find("[" + Root("MOD\\cstrike") + "]"), std::string::npos) << mod.Out;
  EXPECT_EQ(mod.Out.find("Macros"), std::string::npos) << mod.Out;
  EXPECT_EQ(mod.Out.find("Version"), std::string::npos) << mod.Out;
}
