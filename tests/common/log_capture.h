// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the program's logging categories, caught for a test while it lives.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Every message of a "brindlecast." category while it lives, with its category.
class TLogCapture {
 public:
  TLogCapture() {
    const std::lock_guard<std::mutex> guard(Lock());
    Lines().clear();
    FPrevious = qInstallMessageHandler(&TLogCapture::Take);
  }
  ~TLogCapture() {
    qInstallMessageHandler(FPrevious);
    QLoggingCategory::setFilterRules({});
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static bool Has(const std::string& part) {
    const std::lock_guard<std::mutex> guard(Lock());
    return std::any_of(Lines().begin(), Lines().end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

 private:
  // Messages come from the history's writer thread as well.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static void Take(QtMsgType, const QMessageLogContext& context, const QString& text) {
    const std::string category = context.category ? context.category : "";
    if (!category.starts_with("brindlecast.")) return;
    const std::lock_guard<std::mutex> guard(Lock());
    Lines().push_back(category + ": " + text.toStdString());
  }
  QtMessageHandler FPrevious = nullptr;
};
