// SPDX-License-Identifier: GPL-3.0-or-later
// TTeamDatabasePanel: the "Team database" tab of Options > History...: where a team keeps its
// shared history. A PostgreSQL connection string (with the encryption to ask for, verify-full
// offered), the password (kept in the keyring beside the settings key, never in the string
// nor the store), the operator's name in the team's records (by default login@host), a Test
// button that says in plain words what failed, and Save. An empty string keeps the history
// in this console's file alone.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TTeamDatabasePanel : public QWidget {
 public:
  explicit TTeamDatabasePanel(QWidget* parent = nullptr);
  ~TTeamDatabasePanel() override;

  // The connection string with its sslmode set to mode (empty: taken out).
  static std::string WithSslMode(const std::string& conninfo, const std::string& mode);
  // The sslmode a connection string asks for, empty when it asks for none.
  static std::string SslModeOf(const std::string& conninfo);
  // Why what was entered cannot be saved, or empty.
  std::string Refusal() const;

  // Tests what was entered on a thread of its own; ResultLabel says the outcome.
  void Test();
  // Keeps what was entered; false with ResultLabel saying why.
  bool Save();
  // Tells the console that the team database changed (Save).
  std::function<void()> OnSaved;
  // Whether a test is running (tests wait for it).
  bool Testing() const { return FTesting; }

  QLineEdit* ConnEdit = nullptr;
  QComboBox* SslCB = nullptr;
  QLineEdit* PasswordEdit = nullptr;
  QLineEdit* OperatorEdit = nullptr;
  QPushButton* TestBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QLabel* ResultLabel = nullptr;

 private:
  bool FTesting = false;
};
