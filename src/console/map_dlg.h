// SPDX-License-Identifier: GPL-3.0-or-later
// TMapDlg: lets the operator pick the next map from the daemon's map list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/fixed_dialog.h"

class QListWidget;
class QPushButton;

class TMapDlg : public TFixedDialog {
  Q_OBJECT
 public:
  explicit TMapDlg(QWidget* parent = nullptr);

  // Empties MapLB and adds every name in order; nothing is selected afterwards.
  void SetMaps(const std::vector<std::string>& maps);
  // The map at the selected row; nothing when no row is selected.
  std::optional<std::string> SelectedMap() const;

 private:
  friend class TDialogAccess;

  QListWidget* MapLB;    // the maps, in the order the daemon sent them
  QPushButton* Button1;  // "OK", default
  QPushButton* Button2;  // "Cancel"
};
