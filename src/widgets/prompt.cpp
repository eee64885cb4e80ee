// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace {
TPrompt* gPrompt = nullptr;

// The window a prompt belongs to. A box never becomes the parent of another box: one opened
// while another is open (an error behind a question) is a window of its own, with its own
// buttons, over the same window.
QWidget* Parent() {
  QWidget* w = QApplication::activeWindow();
  while (w && qobject_cast<QMessageBox*>(w))
    w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
  return w;
}

// Message boxes always show their text as plain characters: it may come from a player.
int Box(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, Parent());
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}
}  // namespace

TPrompt& Prompt() {
  static TQtPrompt qtPrompt;
  return gPrompt ? *gPrompt : qtPrompt;
}

TPrompt* SetPrompt(TPrompt* p) { return std::exchange(gPrompt, p); }

QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  return out.join(";;");
}

bool TQtPrompt::Confirm(const QString& text) {
  return Box(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
void TQtPrompt::Notice(const QString& text) { Box(QMessageBox::NoIcon, text, QMessageBox::Ok); }
void TQtPrompt::Information(const QString& text) {
  Box(QMessageBox::Information, text, QMessageBox::Ok);
}
void TQtPrompt::Error(const QString& text) { Box(QMessageBox::Critical, text, QMessageBox::Ok); }

namespace {
QString RunFileDialog(QFileDialog::AcceptMode mode, const QString& defaultExt,
                      const QString& filter) {
  QFileDialog dlg(Parent());
  dlg.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptOpen) dlg.setFileMode(QFileDialog::ExistingFile);
  // A file chosen for saving is replaced without a question.
  if (mode == QFileDialog::AcceptSave) dlg.setOption(QFileDialog::DontConfirmOverwrite);
  dlg.setNameFilter(QtFileFilter(filter));
  dlg.setDefaultSuffix(QString(defaultExt).remove(0, defaultExt.startsWith('.') ? 1 : 0));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}
}  // namespace

QString TQtPrompt::SaveFileName(const QString& defaultExt, const QString& filter) {
  return RunFileDialog(QFileDialog::AcceptSave, defaultExt, filter);
}

QString TQtPrompt::OpenFileName(const QString& defaultExt, const QString& filter) {
  return RunFileDialog(QFileDialog::AcceptOpen, defaultExt, filter);
}

std::optional<QFont> TQtPrompt::ChooseFont(const QFont& initial) {
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, initial, Parent());
  if (!ok) return std::nullopt;
  return f;
}
