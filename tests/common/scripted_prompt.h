// SPDX-License-Identifier: GPL-3.0-or-later
// TScriptedPrompt: the operator's answers for the tests. It stands in for the Qt prompt, so
// that a test sees every question, notice and file dialog and answers them from queues.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "widgets/prompt.h"

// Records every prompt and answers from queues (defaults when a queue is empty:
// No, Cancel). Installs itself on construction and restores the previous prompt on
// destruction.
class TScriptedPrompt : public TPrompt {
 public:
  TScriptedPrompt();
  ~TScriptedPrompt() override;

  std::deque<bool> ConfirmAnswers;
  std::deque<QString> FileAnswers;
  std::deque<std::optional<QFont>> FontAnswers;

  // Every text shown, in order, prefixed by its kind: "confirm: ", "notice: ", "info: ",
  // "error: ", "save: ", "open: ", "font: ".
  QStringList Log;

  bool Confirm(const QString& text) override;
  void Notice(const QString& text) override;
  void Information(const QString& text) override;
  void Error(const QString& text) override;
  QString SaveFileName(const QString& defaultExt, const QString& filter) override;
  QString OpenFileName(const QString& defaultExt, const QString& filter) override;
  std::optional<QFont> ChooseFont(const QFont& initial) override;

 private:
  TPrompt* FPrevious;
};
