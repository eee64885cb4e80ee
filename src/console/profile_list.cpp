// SPDX-License-Identifier: GPL-3.0-or-later
// The MOD list over the profiles of the settings.
#include "console/profile_list.h"

#include <QComboBox>
#include <QString>

#include "settings/console_settings.h"

// Entry i of the combo box stands for profile i of the settings: Fill adds the names in the
// profiles' order, and Chosen turns the current index straight into a pointer to that profile.
TProfileList::TProfileList(QComboBox& list, const TConsoleSettings& settings)
    : FList(list), FSettings(settings) {}

const TSettings* TProfileList::Chosen() const {
  const int index = FList.currentIndex();
  const TModSettings& profiles = FSettings.ModSettings();
  // Checked against the profiles, not the list: the two may differ until Fill or Remove catches
  // up.
  if (index < 0 || index >= static_cast<int>(profiles.size())) return nullptr;
  return &profiles[static_cast<std::size_t>(index)];
}

std::string TProfileList::ChosenName() const {
  const TSettings* chosen = Chosen();
  return chosen ? chosen->ModName : std::string();
}

int TProfileList::ChosenIndex() const { return FList.currentIndex(); }

int TProfileList::Count() const { return FList.count(); }

void TProfileList::Fill() {
  FList.clear();
  for (const TSettings& p : FSettings.ModSettings()) FList.addItem(QString::fromLatin1(p.ModName));
  // A freshly filled list has nothing chosen until Choose picks an entry.
  FList.setCurrentIndex(-1);
}

void TProfileList::Clear() {
  FList.clear();
  FList.setCurrentIndex(-1);
}

bool TProfileList::Choose(int index) {
  // With an empty list every index succeeds, even 5, and leaves nothing chosen.
  if (FList.count() == 0) {
    FList.setCurrentIndex(-1);
    return true;
  }
  if (index >= FList.count()) return false;
  FList.setCurrentIndex(index == -1 ? 0 : (index < -1 ? -1 : index));
  return true;
}

bool TProfileList::Remove(int index) {
  if (index < 0 || index >= FList.count()) return false;
  // Read before removeItem, which can move the current index by itself.
  const bool chosen = index == FList.currentIndex();
  FList.removeItem(index);
  if (chosen) FList.setCurrentIndex(-1);
  return chosen;
}
