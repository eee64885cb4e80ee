// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted operator: every prompt recorded, every answer taken from its queue.
#include "scripted_prompt.h"

#include <utility>

namespace {
// The next scripted answer, or the fallback when none is left.
template <typename T>
T Next(std::deque<T>& answers, T fallback) {
  if (answers.empty()) return fallback;
  // Moved out first, because pop_front destroys the element.
  T a = std::move(answers.front());
  answers.pop_front();
  return a;
}
}  // namespace

// Keeps the prompt it replaces, so nested instances must end in reverse order of their
// construction.
TScriptedPrompt::TScriptedPrompt() : FPrevious(SetPrompt(this)) {}
TScriptedPrompt::~TScriptedPrompt() { SetPrompt(FPrevious); }

bool TScriptedPrompt::Confirm(const QString& text) {
  Log << "confirm: " + text;
  // With no answer left the question is declined, so an unexpected prompt shows in Log and does
  // not block the test.
  return Next(ConfirmAnswers, false);
}
void TScriptedPrompt::Notice(const QString& text) { Log << "notice: " + text; }
void TScriptedPrompt::Information(const QString& text) { Log << "info: " + text; }
void TScriptedPrompt::Error(const QString& text) { Log << "error: " + text; }

QString TScriptedPrompt::SaveFileName(const QString& defaultExt, const QString& filter) {
  Log << "save: " + defaultExt + " " + filter;
  // Shares its queue with OpenFileName: queue the names in the order the dialogs will open.
  return Next(FileAnswers, QString());
}
QString TScriptedPrompt::OpenFileName(const QString& defaultExt, const QString& filter) {
  Log << "open: " + defaultExt + " " + filter;
  return Next(FileAnswers, QString());
}
std::optional<QFont> TScriptedPrompt::ChooseFont(const QFont& initial) {
  Log << "font: " + initial.family();
  // A queued empty optional also cancels, but uses up its place in the queue.
  return Next(FontAnswers, std::optional<QFont>());
}
