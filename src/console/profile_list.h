// SPDX-License-Identifier: GPL-3.0-or-later
// TProfileList: the MOD list of the status panel over the profiles of the settings: which
// profile is chosen, the list filled and an entry chosen, and a deleted profile's entry
// dropped. Only the program chooses here; the operator's own choice is the list's.
#pragma once

#include <string>

class QComboBox;
class TConsoleSettings;
struct TSettings;

class TProfileList {
 public:
  TProfileList(QComboBox& list, const TConsoleSettings& settings);

  // The profile chosen in the list; nullptr while none is.
  const TSettings* Chosen() const;
  std::string ChosenName() const;
  int ChosenIndex() const;
  int Count() const;

  // The list holds every profile's name, with nothing chosen.
  void Fill();
  // The list is empty.
  void Clear();
  // Chooses the entry at index in a filled list: -1 the first, below -1 none. False when
  // there is no such entry and nothing changed.
  bool Choose(int index);
  // The setup deleted the profile at index: its entry goes. True when it was the chosen one;
  // nothing is chosen then (the list would choose a neighbour on its own).
  bool Remove(int index);

 private:
  QComboBox& FList;
  const TConsoleSettings& FSettings;
};
