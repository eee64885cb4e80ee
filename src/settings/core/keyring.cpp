// SPDX-License-Identifier: GPL-3.0-or-later
// The settings key in the desktop's keyring, through libsecret and the Secret Service: one item
// per settings folder, labelled "Brindlecast settings key", found by the application and the
// folder's real path, so that a folder copied elsewhere finds no key.
#include <libsecret/secret.h>
#include <stdlib.h>
#include <unistd.h>

#include <QList>
#include <QString>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "settings/core/secret_schema.h"
#include "settings/core/store_key.h"

namespace {
// The label is only what a keyring program displays. Items are found by the schema name and the
// two attributes, so changing kApplication or the schema name would leave keys already stored
// unfound.
constexpr const char* kLabel = "Brindlecast settings key";
constexpr const char* kApplication = "brindlecast";

const SecretSchema kSchema = FolderSchema("org.velmarch.Brindlecast.SettingsKey");

// The error of one call, freed with it.
struct TGError {
  // GLib expects a null error pointer at the start of a call, so each call gets a fresh TGError.
  GError* E = nullptr;
  ~TGError() {
    if (E) g_error_free(E);
  }
  std::string Text() const { return E && E->message ? KeyringText(E->message) : "no reason given"; }
};

// Takes over one reference and releases it at the end of the scope, also when an exception leaves
// it. It must not be copied, since each copy would release the same reference.
template <typename T>
struct TGObject {
  T* P = nullptr;
  ~TGObject() {
    if (P) g_object_unref(P);
  }
};

// The table keeps bare pointers and has no functions to free them, so the folder string must
// outlive this object; TKeyring passes its own member. The casts only satisfy GLib's signature.
struct TAttributes {
  GHashTable* Table;
  explicit TAttributes(const std::string& folder)
      : Table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(Table, const_cast<char*>("application"), const_cast<char*>(kApplication));
    g_hash_table_insert(Table, const_cast<char*>("folder"), const_cast<char*>(folder.c_str()));
  }
  ~TAttributes() { g_hash_table_unref(Table); }
};

// Keeps nothing but the folder name between calls. Reading, writing and removing each fetch the
// service anew and build the same attributes, which is what makes them meet the same item.
class TKeyring : public TKeyPlace {
 public:
  explicit TKeyring(std::string folder) : FFolder(std::move(folder)) {}

  // Gives the first key of the right length among the items found. Failing that, a locked item
  // counts before a damaged one, so one of each raises Locked: the unseen item may hold the good
  // key. An empty result therefore means that no item was found at all.
  std::optional<TStoreKey> Read() override {
    TGObject<SecretService> service{Service()};
    TAttributes attributes(FFolder);
    TGError error;
    // A locked keyring is offered to the operator for unlocking; dismissing that leaves
    // the items locked, which is told below.
    GList* items = secret_service_search_sync(
        service.P, &kSchema, attributes.Table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error.E);
    if (error.E) throw EKeyPlaceError("the desktop's keyring failed (" + error.Text() + ")");
    bool locked = false, damaged = false;
    std::optional<TStoreKey> key;
    for (GList* i = items; i && !key; i = i->next) {
      auto* item = static_cast<SecretItem*>(i->data);
      if (secret_item_get_locked(item)) {
        locked = true;
        continue;
      }
      SecretValue* value = secret_item_get_secret(item);
      // An unlocked item can still come without its secret; that is told as locked too, not as a
      // missing key.
      if (!value) {
        locked = true;
        continue;
      }
      gsize length = 0;
      // The bytes belong to value, so they are copied out before it is released.
      const gchar* bytes = secret_value_get(value, &length);
      if (length == kStoreKeyBytes) {
        key.emplace();
        std::memcpy(key->data(), bytes, kStoreKeyBytes);
      } else {
        damaged = true;
      }
      secret_value_unref(value);
    }
    // Frees the list and its reference to each item before any of the throws below.
    g_list_free_full(items, g_object_unref);
    if (key) return key;
    if (locked)
      throw EKeyPlaceError("the desktop's keyring is locked and was not unlocked",
                           EKeyPlaceError::Locked);
    if (damaged)
      throw EKeyPlaceError("the desktop's keyring holds a damaged settings key for this folder");
    return std::nullopt;
  }

  void Write(const TStoreKey& key) override {
    TGObject<SecretService> service{Service()};
    TAttributes attributes(FFolder);
    // The length is passed explicitly because a key may contain zero bytes; libsecret makes its
    // own copy.
    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(key.data()),
                         static_cast<gssize>(key.size()), "application/octet-stream");
    TGError error;
    // An item in the default collection with the same attributes is updated, so writing again
    // replaces the key instead of adding a second one.
    const gboolean stored =
        secret_service_store_sync(service.P, &kSchema, attributes.Table, SECRET_COLLECTION_DEFAULT,
                                  kLabel, value, nullptr, &error.E);
    secret_value_unref(value);
    if (!stored)
      throw EKeyPlaceError("the desktop's keyring refused the key (" + error.Text() + ")");
  }

  void Remove() override {
    TGObject<SecretService> service{Service()};
    TAttributes attributes(FFolder);
    TGError error;
    secret_service_clear_sync(service.P, &kSchema, attributes.Table, nullptr, &error.E);
    // The error is tested, not the return value, which is also false when there was nothing to
    // remove; removing an absent key is thus no failure.
    if (error.E)
      throw EKeyPlaceError("the desktop's keyring did not remove the key (" + error.Text() + ")");
  }

 private:
  // The caller receives a reference of its own and must release it, which TGObject does.
  static SecretService* Service() {
    TGError error;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.E);
    if (!service)
      throw EKeyPlaceError("no keyring service answers in this session (" + error.Text() + ")",
                           EKeyPlaceError::Unreachable);
    return service;
  }

  std::string FFolder;
};
}  // namespace

std::string KeyringText(const char* utf8) {
  std::string out;
  for (const char32_t c : QString::fromUtf8(utf8).toUcs4()) {
    switch (c) {
      case U'\u2018':  // single quotation marks and the prime
      case U'\u2019':
      case U'\u201A':
      case U'\u201B':
      case U'\u2032':
        out += '\'';
        break;
      case U'\u201C':  // double quotation marks and the double prime
      case U'\u201D':
      case U'\u201E':
      case U'\u201F':
      case U'\u2033':
        out += '"';
        break;
      case U'\u2010':  // hyphens and dashes
      case U'\u2011':
      case U'\u2012':
      case U'\u2013':
      case U'\u2014':
      case U'\u2212':
        out += '-';
        break;
      case U'\u2026':
        out += "...";
        break;
      default:
        out += c < 0x100 ? static_cast<char>(c) : '?';
    }
  }
  return out;
}

std::string KeyringFolderName(const std::string& folder) {
  char real[PATH_MAX];
  // Resolves links and relative parts, so that different spellings of one existing folder lead to
  // the same item. It fails for a folder not yet created, which then goes by its absolute path as
  // written: "cfg" in "/srv/console" gives "/srv/console/cfg".
  if (::realpath(folder.c_str(), real)) return real;
  if (!folder.empty() && folder[0] == '/') return folder;
  // With a null buffer getcwd allocates the result, hence the free below, which accepts null as
  // well.
  char* here = ::getcwd(nullptr, 0);
  std::string absolute = here ? std::string(here) + "/" + folder : folder;
  ::free(here);
  return absolute;
}

// The name is settled once here, so a later change of the working directory does not lead to
// another item.
std::unique_ptr<TKeyPlace> MakeKeyringPlace(const std::string& folder) {
  return std::make_unique<TKeyring>(KeyringFolderName(folder));
}
