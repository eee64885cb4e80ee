// The add and remove dialogs of say macros and server scripts. Each is created once at start
// and reused, so its edits keep what the operator left in them; the children are public and
// carry their names as object names.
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
 public:
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  TCentredDialog(QWidget* parent, const QString& caption, bool sizeable);
  // Where the subclass puts its own controls, above the buttons.
  QVBoxLayout* Body() const { return FBody; }
  void showEvent(QShowEvent* event) override;

 private:
  QVBoxLayout* FBody;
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

class TAddMacroDlg : public TCentredDialog {
  Q_OBJECT
 public:
  explicit TAddMacroDlg(QWidget* parent = nullptr);
  QLabel* Label1;
  QLineEdit* NameEdit;
  QLabel* Label2;
  QLineEdit* MacroEdit;

 protected:
  // Focus starts on "Cancel" at every showing.
  void showEvent(QShowEvent* event) override;
};

class TDelMacroDlg : public TNameListDialog {
  Q_OBJECT
 public:
  explicit TDelMacroDlg(QWidget* parent = nullptr);
  QListWidget* MacroListBox;
};

class TAddScriptDlg : public TCentredDialog {
  Q_OBJECT
 public:
  explicit TAddScriptDlg(QWidget* parent = nullptr);
  QLabel* Label1;
  QLineEdit* NameEdit;
  QLabel* Label2;
  QLineEdit* PathEdit;
  QPushButton* Button1;

  // The file-open dialog of "Browse": the chosen file, or empty on Cancel.
  QString ScriptOD() const;
  // "Browse": a chosen file goes into PathEdit with its full path; NameEdit is left alone.
  void Button1Click();
};

class TDelScriptDlg : public TNameListDialog {
  Q_OBJECT
 public:
  explicit TDelScriptDlg(QWidget* parent = nullptr);
  QListWidget* ScriptListBox;
};
