// SPDX-License-Identifier: GPL-3.0-or-later
// The add and remove dialogs of say macros and server scripts. Each is created once at start
// and reused, so its edits keep what the operator left in them. The children are the dialogs'
// own and carry their names as object names; the program goes through the operations below.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

// A dialog centred on the screen at every showing, with "OK" (the default button) and
// "Cancel" at the bottom.
class TCentredDialog : public QDialog {
  Q_OBJECT
 protected:
  TCentredDialog(QWidget* parent, const QString& caption, bool sizeable);
  // Where the subclass puts its own controls, above the buttons.
  QVBoxLayout* Body() const { return FBody; }
  QPushButton* CancelButton() const { return CancelBtn; }
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QVBoxLayout* FBody;
};

// An add dialog: the entry's name and its value (a macro's text, a script's path).
class TAddEntryDialog : public TCentredDialog {
  Q_OBJECT
 public:
  // What the two edits hold, as bytes.
  std::string EnteredName() const;
  std::string EnteredValue() const;

 protected:
  using TCentredDialog::TCentredDialog;
  // The subclass's edits, once it has made them.
  void SetEntryEdits(QLineEdit* nameEdit, QLineEdit* valueEdit);

 private:
  QLineEdit* FNameEdit = nullptr;
  QLineEdit* FValueEdit = nullptr;
};

// A remove dialog: one unsorted list of names to pick from.
class TNameListDialog : public TCentredDialog {
  Q_OBJECT
 public:
  // Empties the list and fills it with names, in their order; nothing is selected.
  void SetNames(const std::vector<std::string>& names);
  // The picked name; nothing when no entry is selected.
  std::optional<std::string> SelectedName() const;

 protected:
  TNameListDialog(QWidget* parent, const QString& caption, bool sizeable, const char* listName);
  QListWidget* FList;
};

class TAddMacroDlg : public TAddEntryDialog {
  Q_OBJECT
 public:
  explicit TAddMacroDlg(QWidget* parent = nullptr);

 protected:
  // Focus starts on "Cancel" at every showing.
  void showEvent(QShowEvent* event) override;

 private:
  friend class TDialogAccess;

  QLabel* Label1;
  QLineEdit* NameEdit;  // the entry's name
  QLabel* Label2;
  QLineEdit* MacroEdit;  // the entry's value
};

class TDelMacroDlg : public TNameListDialog {
  Q_OBJECT
 public:
  explicit TDelMacroDlg(QWidget* parent = nullptr);

 private:
  friend class TDialogAccess;

  QListWidget* MacroListBox;
};

class TAddScriptDlg : public TAddEntryDialog {
  Q_OBJECT
 public:
  explicit TAddScriptDlg(QWidget* parent = nullptr);

  // The file-open dialog of "Browse": the chosen file, or empty on Cancel.
  QString ScriptOD() const;
  // "Browse": a chosen file goes into PathEdit with its full path; NameEdit is left alone.
  void Button1Click();

 private:
  friend class TDialogAccess;

  QLabel* Label1;
  QLineEdit* NameEdit;  // the entry's name
  QLabel* Label2;
  QLineEdit* PathEdit;  // the entry's value
  QPushButton* Button1;
};

class TDelScriptDlg : public TNameListDialog {
  Q_OBJECT
 public:
  explicit TDelScriptDlg(QWidget* parent = nullptr);

 private:
  friend class TDialogAccess;

  QListWidget* ScriptListBox;
};
