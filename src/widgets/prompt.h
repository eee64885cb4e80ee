// SPDX-License-Identifier: GPL-3.0-or-later
// Every operator prompt (Yes/No questions, notices, error boxes, file and font dialogs) goes
// through TPrompt, so that tests can answer them (tests/common/scripted_prompt.h). The Qt
// implementation shows real boxes.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

class TPrompt {
 public:
  virtual ~TPrompt() = default;
  // A confirmation with Yes and No; true only for Yes.
  virtual bool Confirm(const QString& text) = 0;
  // A plain notice with OK.
  virtual void Notice(const QString& text) = 0;
  // A notice with the information sign and OK.
  virtual void Information(const QString& text) = 0;
  // An error box with OK.
  virtual void Error(const QString& text) = 0;
  // File dialogs; an empty result means Cancel. filter is "Desc|*.ext|Desc|*.*". Saving to
  // a file that exists asks nothing: the caller replaces it.
  virtual QString SaveFileName(const QString& defaultExt, const QString& filter) = 0;
  virtual QString OpenFileName(const QString& defaultExt, const QString& filter) = 0;
  // The font dialog; nothing on Cancel.
  virtual std::optional<QFont> ChooseFont(const QFont& initial) = 0;
};

// The prompt in use; a TQtPrompt unless one was installed.
TPrompt& Prompt();
// Installs p (not owned; nullptr restores the Qt prompt). Returns the previous one.
TPrompt* SetPrompt(TPrompt* p);

// Turns "Log File|*.log|All Files|*.*" into Qt's "Log File (*.log);;All Files (*.*)".
QString QtFileFilter(const QString& filter);

class TQtPrompt : public TPrompt {
 public:
  bool Confirm(const QString& text) override;
  void Notice(const QString& text) override;
  void Information(const QString& text) override;
  void Error(const QString& text) override;
  QString SaveFileName(const QString& defaultExt, const QString& filter) override;
  QString OpenFileName(const QString& defaultExt, const QString& filter) override;
  std::optional<QFont> ChooseFont(const QFont& initial) override;
};
