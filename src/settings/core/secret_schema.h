// SPDX-License-Identifier: GPL-3.0-or-later
// The Secret Service schema of the items the program keeps in the desktop's keyring (the
// settings key, the team database's password): each is found by the application and the
// settings folder it belongs to.
#pragma once

#include <libsecret/secret.h>

inline SecretSchema FolderSchema(const char* name) {
  return {name,
          SECRET_SCHEMA_NONE,
          {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
           {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}
