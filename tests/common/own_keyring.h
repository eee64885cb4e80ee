// SPDX-License-Identifier: GPL-3.0-or-later
// Keyring tests run on a private session bus with a keyring daemon of their own: the entry
// point starts the test program again under tests/settings/with_keyring.sh, and a test locks
// that keyring through libsecret as a desktop's screen lock would.
#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Starts the program again under wrapper unless it runs there already (or only lists its
// tests); where the wrapper cannot start, the tests run on and skip with the reason.
inline void RunUnderOwnKeyring(int argc, char** argv, const char* wrapper) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (listing || qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") == "own" ||
      std::getenv("BRINDLECAST_TEST_KEYRING_SKIP"))
    return;
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
    std::snprintf(self, sizeof self, "%s", argv[0]);
  std::vector<char*> args{const_cast<char*>(wrapper), self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(wrapper, args.data());
  const std::string why = std::string(wrapper) + " could not be started: " + std::strerror(errno);
  ::setenv("BRINDLECAST_TEST_KEYRING_SKIP", why.c_str(), 1);
}

inline SecretService* KeyringService() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return service;
}

// Hands the keyring's default collection to fn, with the service it came from.
inline void WithDefaultCollection(
    const std::function<void(SecretService*, SecretCollection*)>& fn) {
  SecretService* service = KeyringService();
  ASSERT_NE(service, nullptr);
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(collection, nullptr);
  fn(service, collection);
  g_object_unref(collection);
  g_object_unref(service);
}

// Locks the default collection, as the desktop does when the screen locks.
inline void LockTheKeyring() {
  WithDefaultCollection([](SecretService* service, SecretCollection* collection) {
    GError* error = nullptr;
    GList objects = {collection, nullptr, nullptr};
    const gint locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(locked, 1);
  });
}
