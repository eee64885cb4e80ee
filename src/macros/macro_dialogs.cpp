// SPDX-License-Identifier: GPL-3.0-or-later
#include "macros/macro_dialogs.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/app_error.h"
#include "widgets/access_keys.h"
#include "widgets/prompt.h"

namespace {
// Builds the add and remove dialogs and hands the operator's input back as Latin-1 bytes. The base
// constructor lays out an empty body above the OK and Cancel row, and the subclass constructors
// then fill that body. The add dialogs register their edits through SetEntryEdits, which has to
// happen before EnteredName or EnteredValue is called, since both dereference those pointers. The
// remove dialogs are filled with SetNames before a showing and read with SelectedName after it.
template <typename W, typename... Args>
W* Named(const char* name, Args&&... args) {
  W* w = new W(std::forward<Args>(args)...);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A caption above its one-line edit.
void AddLabelled(QVBoxLayout* body, QLabel*& label, const char* labelName, const QString& text,
                 QLineEdit*& edit, const char* editName, QLayout* editRow = nullptr) {
  // Label and edit come in by reference, so the caller's own members are set here.
  label = Named<QLabel>(labelName, text);
  edit = Named<QLineEdit>(editName);
  label->setBuddy(edit);
  body->addWidget(label);
  // With a row given, only the row goes into the body: the caller must place the edit in it, or
  // the edit has no parent and no position.
  if (editRow)
    body->addLayout(editRow);
  else
    body->addWidget(edit);
}
}  // namespace

TCentredDialog::TCentredDialog(QWidget* parent, const QString& caption, bool sizeable)
    : QDialog(parent) {
  setWindowTitle(caption);
  auto* outer = new QVBoxLayout(this);
  FBody = new QVBoxLayout;
  outer->addLayout(FBody);
  // The stretch takes the spare height, so the buttons stay at the bottom when the dialog is
  // enlarged.
  outer->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = Named<QPushButton>("OKBtn", QStringLiteral("OK"));
  CancelBtn = Named<QPushButton>("CancelBtn", QStringLiteral("Cancel"));
  OKBtn->setDefault(true);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  outer->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  if (!sizeable) {
    // The layout holds the dialog at its size hint, which also covers controls a subclass adds to
    // the body later.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  }
}

void TCentredDialog::showEvent(QShowEvent* event) {
  // Shown, the dialog holds all its controls.
  GiveButtonAccessKeys(this);
  QDialog::showEvent(event);
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame includes the title bar and borders, and move() places the frame's corner, so the
  // whole window is centred. A 400x200 frame on a free area of 1920x1040 at 0,0 goes to 760,420.
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

TNameListDialog::TNameListDialog(QWidget* parent, const QString& caption, bool sizeable,
                                 const char* listName)
    : TCentredDialog(parent, caption, sizeable) {
  FList = Named<QListWidget>(listName);
  FList->setSortingEnabled(false);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  Body()->addWidget(FList);
  // A double click picks the entry, as OK does.
  connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void TNameListDialog::SetNames(const std::vector<std::string>& names) {
  FList->clear();
  for (const std::string& name : names) FList->addItem(QString::fromLatin1(name));
  // Neither a current row nor a selection remains, so OK without a pick makes SelectedName return
  // nothing.
  FList->setCurrentRow(-1);
  FList->clearSelection();
}

std::optional<std::string> TNameListDialog::SelectedName() const {
  const QList<QListWidgetItem*> picked = FList->selectedItems();
  if (picked.isEmpty()) return std::nullopt;
  // Latin-1 maps each byte to one character and back, so the name returns with the bytes SetNames
  // was given.
  return picked.first()->text().toLatin1().toStdString();
}

std::string TAddEntryDialog::EnteredName() const {
  return FNameEdit->text().toLatin1().toStdString();
}

std::string TAddEntryDialog::EnteredValue() const {
  return FValueEdit->text().toLatin1().toStdString();
}

void TAddEntryDialog::SetEntryEdits(QLineEdit* nameEdit, QLineEdit* valueEdit) {
  FNameEdit = nameEdit;
  FValueEdit = valueEdit;
}

TAddMacroDlg::TAddMacroDlg(QWidget* parent)
    : TAddEntryDialog(parent, QStringLiteral("AddMacro"), /*sizeable=*/true) {
  AddLabelled(Body(), Label1, "Label1", QStringLiteral("Name:"), NameEdit, "NameEdit");
  AddLabelled(Body(), Label2, "Label2", QStringLiteral("Macro"), MacroEdit, "MacroEdit");
  // The pointers are copied as they stand, so both edits must exist by now.
  SetEntryEdits(NameEdit, MacroEdit);
  resize(320, sizeHint().height());
}

void TAddMacroDlg::showEvent(QShowEvent* event) {
  TAddEntryDialog::showEvent(event);
  // A focused button takes over the default role from OK, so Enter pressed straight after the
  // showing cancels.
  CancelButton()->setFocus(Qt::OtherFocusReason);
}

TDelMacroDlg::TDelMacroDlg(QWidget* parent)
    : TNameListDialog(parent, QStringLiteral("Remove Macro"), /*sizeable=*/true, "MacroListBox") {
  MacroListBox = FList;
  MacroListBox->setAccessibleName("Macros");
}

TAddScriptDlg::TAddScriptDlg(QWidget* parent)
    : TAddEntryDialog(parent, QStringLiteral("Add Script"), /*sizeable=*/false) {
  AddLabelled(Body(), Label1, "Label1", QStringLiteral("Name:"), NameEdit, "NameEdit");
  Button1 = Named<QPushButton>("Button1", QStringLiteral("Browse"));
  // Enter in an edit means OK, never Browse.
  Button1->setAutoDefault(false);
  auto* pathRow = new QHBoxLayout;
  AddLabelled(Body(), Label2, "Label2", QStringLiteral("Path to script:"), PathEdit, "PathEdit",
              pathRow);
  // AddLabelled added only the row; the edit gets its place here, with all the spare width.
  pathRow->addWidget(PathEdit, 1);
  pathRow->addWidget(Button1);
  PathEdit->setMinimumWidth(260);
  SetEntryEdits(NameEdit, PathEdit);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

QString TAddScriptDlg::ScriptOD() const {
  return Prompt().OpenFileName(QStringLiteral(".cfg"),
                               QStringLiteral("HL scripts|*.cfg|All Files|*.*"));
}

void TAddScriptDlg::Button1Click() {
  RunGuarded([this] {
    const QString chosen = ScriptOD();
    // Cancel keeps the path already in the edit. A relative choice is resolved against the current
    // directory: "a.cfg" in /srv/hl becomes /srv/hl/a.cfg.
    if (!chosen.isEmpty()) PathEdit->setText(QFileInfo(chosen).absoluteFilePath());
  });
}

TDelScriptDlg::TDelScriptDlg(QWidget* parent)
    : TNameListDialog(parent, QStringLiteral("Remove Script"), /*sizeable=*/false,
                      "ScriptListBox") {
  ScriptListBox = FList;
  ScriptListBox->setAccessibleName("Scripts");
}
