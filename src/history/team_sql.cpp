// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/team_sql.h"

#include <QString>

namespace team_sql {

std::string ToText(const std::string& bytes) {
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.remove(QChar(u'\0'));
  return text.toUtf8().toStdString();
}

std::string FromText(const char* text) { return QString::fromUtf8(text).toLatin1().toStdString(); }

std::string Anywhere(const std::string& text) {
  std::string out = "%";
  for (const char c : ToText(text)) {
    // Backslash is ILIKE's default escape, so "50%_a" becomes "%50\%\_a%". Going byte by byte is
    // enough: in UTF-8 these three characters do not occur inside a longer sequence.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// NULL stands without quotes and texts always have them, so a text "NULL" stays a text: the values
// a"b and nullopt give {"a\"b",NULL}. No values give {}.
std::string Array(const std::vector<std::optional<std::string>>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    if (!values[i]) {
      out += "NULL";
      continue;
    }
    out += '"';
    for (const char c : *values[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::string Array(const std::vector<std::int64_t>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "}";
}

}  // namespace team_sql
