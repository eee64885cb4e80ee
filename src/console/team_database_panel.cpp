// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/team_database_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "history/team_store.h"
#include "settings/core/store_key.h"
#include "settings/core/team_password.h"
#include "settings/settings_ops.h"

namespace {

// The encryption choices: the sslmode and what the operator reads.
const std::pair<const char*, const char*> kSslModes[] = {
    {"", "As the connection string says (libpq's default: prefer)"},
    {"verify-full", "verify-full: encrypted, the server's certificate and name checked"},
    {"verify-ca", "verify-ca: encrypted, the server's certificate checked"},
    {"require", "require: encrypted, the server not checked"},
    {"disable", "disable: not encrypted"},
};

// The connection string's words (key=value, a value perhaps quoted), each as written.
std::vector<std::string> Words(const std::string& conninfo) {
  // One pass over the characters: word collects the current word, and quoted tells whether a blank
  // ends it or belongs to a value. An unclosed quote makes the rest of the string part of the last
  // word.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < conninfo.size(); ++i) {
    const char c = conninfo[i];
    // Inside quotes a backslash takes the next character with it, so an escaped quote does not end
    // the value: 'a\'b c' stays in one word.
    if (c == '\\' && quoted && i + 1 < conninfo.size()) {
      word += c;
      word += conninfo[++i];
      continue;
    }
    // The quote itself is also added to the word below, so that WithSslMode can put the word back
    // with its quoting.
    if (c == '\'') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      // Blanks around "=" belong to the word: "sslmode = disable".
      std::size_t next = conninfo.find_first_not_of(" \t\n", i);
      if ((!word.empty() && word.back() == '=') ||
          (next != std::string::npos && conninfo[next] == '=')) {
        // Skips to just before the next non-blank, which drops the blanks: "sslmode = disable"
        // becomes "sslmode=disable". When only blanks follow the "=", next is npos; the loop's
        // increment brings i back to npos and the loop ends.
        i = next - 1;
        continue;
      }
      // The test for an empty word skips leading and repeated blanks. The clear that follows is
      // needed because a moved-from string has no guaranteed content.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A word without "=" is its own key, since substr with npos takes all of it. The comparison made
// with the result is exact, so case matters.
std::string KeyOf(const std::string& word) {
  const std::size_t eq = word.find('=');
  std::string key = word.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

}  // namespace

// Takes out every sslmode word, joins the others with single spaces and puts the new mode last.
// "host=db sslmode = disable user=ann" with "require" gives "host=db user=ann sslmode=require".
std::string TTeamDatabasePanel::WithSslMode(const std::string& conninfo, const std::string& mode) {
  std::string out;
  for (const std::string& w : Words(conninfo))
    if (KeyOf(w) != "sslmode") out += (out.empty() ? "" : " ") + w;
  if (!mode.empty()) out += (out.empty() ? "sslmode=" : " sslmode=") + mode;
  return out;
}

// When sslmode is given more than once the last one counts. A bare "sslmode", as while it is being
// typed, returns the word itself, because npos + 1 is 0; no entry of the list matches that.
std::string TTeamDatabasePanel::SslModeOf(const std::string& conninfo) {
  std::string mode;
  for (const std::string& w : Words(conninfo))
    if (KeyOf(w) == "sslmode") mode = w.substr(w.find('=') + 1);
  return mode;
}

TTeamDatabasePanel::TTeamDatabasePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("TeamDatabasePanel");
  auto* column = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "A team keeps one history of every operator's console in a PostgreSQL database. This "
      "console still writes its own file first and forwards it; with no connection string its "
      "history stays in its own file alone.",
      this);
  intro->setWordWrap(true);
  column->addWidget(intro);
  auto* form = new QFormLayout;
  ConnEdit = new QLineEdit(this);
  ConnEdit->setObjectName("TeamConnEdit");
  ConnEdit->setPlaceholderText("host=db.example port=5432 dbname=brindlecast user=ann");
  form->addRow("&Connection string", ConnEdit);
  SslCB = new QComboBox(this);
  SslCB->setObjectName("TeamSslCB");
  // The mode is stored as the item's data, so entries are looked up by mode and the text shown can
  // be reworded freely.
  for (const auto& [mode, text] : kSslModes) SslCB->addItem(text, QString::fromLatin1(mode));
  form->addRow("&Encryption", SslCB);
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setObjectName("TeamPasswordEdit");
  PasswordEdit->setEchoMode(QLineEdit::Password);
  form->addRow("&Password", PasswordEdit);
  OperatorEdit = new QLineEdit(this);
  OperatorEdit->setObjectName("TeamOperatorEdit");
  form->addRow("&Operator name", OperatorEdit);
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  TestBtn = new QPushButton("&Test", this);
  TestBtn->setObjectName("TeamTestBtn");
  SaveBtn = new QPushButton("&Save", this);
  SaveBtn->setObjectName("TeamSaveBtn");
  buttons->addWidget(TestBtn);
  buttons->addWidget(SaveBtn);
  buttons->addStretch(1);
  column->addLayout(buttons);
  ResultLabel = new QLabel(this);
  ResultLabel->setObjectName("TeamResultLabel");
  ResultLabel->setTextFormat(Qt::PlainText);
  ResultLabel->setWordWrap(true);
  column->addWidget(ResultLabel);
  column->addStretch(1);

  const TTeamSettings team = LoadTeamSettings();
  ConnEdit->setText(QString::fromLatin1(team.ConnInfo));
  OperatorEdit->setText(QString::fromLatin1(team.Operator));
  const int ssl = SslCB->findData(QString::fromStdString(SslModeOf(team.ConnInfo)));
  // A mode that is not offered, such as "prefer", shows the first entry, while the connection
  // string keeps it as written.
  SslCB->setCurrentIndex(ssl < 0 ? 0 : ssl);
  // The stored password is read only when a connection string is set. If that fails the panel
  // still opens, with the reason in ResultLabel.
  if (!team.ConnInfo.empty()) {
    try {
      PasswordEdit->setText(QString::fromLatin1(ReadTeamPassword()));
    } catch (const EKeyStoreError& e) {
      ResultLabel->setText(QString("The password cannot be read: ") + e.what());
    }
  }
  // The list and the connection string follow each other without a loop: activated and textEdited
  // come only from the operator, not from the setText and setCurrentIndex calls made in these
  // handlers.
  connect(SslCB, &QComboBox::activated, this, [this] {
    ConnEdit->setText(QString::fromLatin1(WithSslMode(
        ConnEdit->text().toLatin1().toStdString(), SslCB->currentData().toString().toStdString())));
  });
  connect(ConnEdit, &QLineEdit::textEdited, this, [this] {
    const int i = SslCB->findData(
        QString::fromStdString(SslModeOf(ConnEdit->text().toLatin1().toStdString())));
    SslCB->setCurrentIndex(i < 0 ? 0 : i);
  });
  connect(TestBtn, &QPushButton::clicked, this, [this] { Test(); });
  connect(SaveBtn, &QPushButton::clicked, this, [this] { Save(); });
}

TTeamDatabasePanel::~TTeamDatabasePanel() = default;

// Test and Save both ask this first, so a refused entry is neither tried nor stored. An empty
// connection string needs no operator name.
std::string TTeamDatabasePanel::Refusal() const {
  const std::string conninfo = ConnEdit->text().toLatin1().toStdString();
  // Compares whole keys, so "password = x" is refused, while "passfile=x" or the word inside
  // another key's quoted value is not.
  for (const std::string& w : Words(conninfo))
    if (KeyOf(w) == "password")
      return "The password goes in its own field, which is kept in the keyring, not in the "
             "connection string.";
  if (!conninfo.empty() && OperatorEdit->text().trimmed().isEmpty())
    return "The operator name is empty: the team's records need it.";
  return "";
}

void TTeamDatabasePanel::Test() {
  // Test can also be called without the button, so disabling the button alone would not keep a
  // second run from starting. FTesting is set and cleared on the interface thread and needs no
  // lock.
  if (FTesting) return;
  if (const std::string why = Refusal(); !why.empty()) {
    ResultLabel->setText(QString::fromLatin1(why));
    return;
  }
  const std::string conninfo = ConnEdit->text().toLatin1().toStdString();
  // Refusal lets an empty string through, since it may be saved, but there is no database to try.
  if (conninfo.empty()) {
    ResultLabel->setText("No connection string: the history stays in this console's file.");
    return;
  }
  FTesting = true;
  TestBtn->setEnabled(false);
  ResultLabel->setText("Testing...");
  // The worker gets copies of both strings, because widgets may be read only on the interface
  // thread.
  const std::string password = PasswordEdit->text().toLatin1().toStdString();
  // The panel may be closed while the test still runs; self then turns null and the outcome is
  // dropped.
  QPointer<TTeamDatabasePanel> self(this);
  auto* worker = QThread::create([self, conninfo, password] {
    const std::string said = TTeamStore::Test(conninfo, password);
    // Queued to the application's thread, where the panel also lives and is deleted, so it cannot
    // vanish between the check of self and its use. An empty answer means that the test succeeded.
    QMetaObject::invokeMethod(qApp, [self, said] {
      if (!self) return;
      self->FTesting = false;
      self->TestBtn->setEnabled(true);
      self->ResultLabel->setText(said.empty() ? QString("The team database works.")
                                              : QString::fromLatin1(said));
    });
  });
  // The thread has no parent and nobody waits for it, so it deletes itself when done. The
  // connection is made before start so that an early finish is not missed.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

bool TTeamDatabasePanel::Save() {
  if (const std::string why = Refusal(); !why.empty()) {
    ResultLabel->setText(QString::fromLatin1(why));
    return false;
  }
  TTeamSettings team;
  team.ConnInfo = ConnEdit->text().trimmed().toLatin1().toStdString();
  team.Operator = OperatorEdit->text().trimmed().toLatin1().toStdString();
  try {
    SaveTeamSettings(team);
    // Without a connection string the text of the password field is not stored.
    WriteTeamPassword(team.ConnInfo.empty() ? "" : PasswordEdit->text().toLatin1().toStdString());
  } catch (const EKeyStoreError& e) {
    ResultLabel->setText(QString("The team database cannot be saved: ") + e.what());
    return false;
  }
  ResultLabel->setText(team.ConnInfo.empty()
                           ? "Saved: the history stays in this console's file."
                           : "Saved: this console forwards its history to the team database.");
  // Reached only when both writes went through. OnSaved may be unset, and calling an empty
  // std::function would throw.
  if (OnSaved) OnSaved();
  return true;
}
