// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh settings folder in a temporary directory for each test, with a few helpers to look
// at what the store holds.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "settings/key_store.h"

class TStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FFolder = FTemp.filePath("store").toStdString();
    TKeyStore::SetFolder(FFolder);
    TKeyStore::TakeStartupNotice();
  }
  void TearDown() override { TKeyStore::SetFolder(""); }

  static std::string Root(const std::string& sub = "") {
    return sub.empty() ? std::string(kRootKey) : std::string(kRootKey) + "\\" + sub;
  }
  static QByteArray FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteFileBytes(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // One string value, written through its own handle.
  static void PutString(const std::string& key, const std::string& name, const std::string& v) {
    TKeyStore reg;
    reg.OpenKey(key);
    reg.WriteString(name, v);
  }
  static void PutInteger(const std::string& key, const std::string& name, std::int32_t v) {
    TKeyStore reg;
    reg.OpenKey(key);
    reg.WriteInteger(name, v);
  }

  // The message of the store error that body raises; empty when it raises none.
  static std::string StoreError(const std::function<void()>& body) {
    try {
      body();
    } catch (const EKeyStoreError& e) {
      return e.what();
    }
    return {};
  }

  // The permission bits of a file, or -1 when it is missing.
  static int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }

  QTemporaryDir FTemp;
  std::string FFolder;
};
