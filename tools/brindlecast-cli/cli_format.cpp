// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_format.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string JsonString(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and fall in with the control
    // characters below.
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escaped[8];
          // Byte 0x01 becomes a backslash and u0001: six characters and the closing zero, which
          // fit the buffer.
          std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
          out += escaped;
        } else if (b < 0x80) {
          out += c;
        } else {
          // Latin-1 byte to its UTF-8 form.
          out += static_cast<char>(0xC0 | (b >> 6));
          out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
  }
  out += '"';
  return out;
}

// Two passes, as no row can be padded before the widest cell of each column is known. Rows may
// differ in length, and widths count bytes.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two blanks part the columns: "name:" beside the wider "time left:" gets 10 - 5 + 2 = 7.
      // The last cell is not padded, so lines have no trailing blanks.
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string Clock(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // 3725 seconds give 01:02:05. Hours are not wrapped into days, so from 100 hours on the field
  // grows to three digits.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

const char* VoteName(TVoteState vote) {
  switch (vote) {
    case vsEnabled:
      return "enabled";
    case vsRunning:
      return "running";
    default:
      return "disabled";
  }
}

// Any level other than user or admin reads as denied.
const char* AuthName(TAuthLevel level) {
  switch (level) {
    case alUser:
      return "user";
    case alAdmin:
      return "admin";
    default:
      return "denied";
  }
}

std::string StatusText(const TServer& s) {
  return Table({{"name:", s.ServerName},
                {"address:", s.ServerIp},
                {"port:", std::to_string(s.ServerPort)},
                {"up:", s.Up ? "yes" : "no"},
                {"players:", std::to_string(s.UserCount) + "/" + std::to_string(s.MaxUsers)},
                {"map:", s.MapName},
                {"time left:", Clock(s.ServerTime)},
                {"vote:", VoteName(s.Vote)},
                {"auth:", AuthName(s.AuthLevel)}});
}

// The time left is given in plain seconds, without the clamping to zero that Clock does for the
// text form.
std::string StatusJson(const TServer& s) {
  return "{\"name\":" + JsonString(s.ServerName) + ",\"address\":" + JsonString(s.ServerIp) +
         ",\"port\":" + std::to_string(s.ServerPort) + ",\"up\":" + (s.Up ? "true" : "false") +
         ",\"players\":" + std::to_string(s.UserCount) + ",\"max\":" + std::to_string(s.MaxUsers) +
         ",\"map\":" + JsonString(s.MapName) + ",\"timeleft\":" + std::to_string(s.ServerTime) +
         ",\"vote\":\"" + VoteName(s.Vote) + "\",\"auth\":\"" + AuthName(s.AuthLevel) + "\"}\n";
}

std::string PlayersText(const TUserInfos& users) {
  std::vector<std::vector<std::string>> rows{
      {"Username", "Ping", "Frags", "Time", "Address", "U.Nr.", "WON ID"}};
  for (const TUserInfo& u : users)
    rows.push_back({u.UserName, u.Ping, u.Frags, u.UserTime, u.UserIp, u.UserId, u.WonId});
  return Table(rows);
}

// Ping, frags and time are quoted strings too, because the player row holds them as text.
std::string PlayersJson(const TUserInfos& users) {
  std::string out = "{\"players\":[";
  for (std::size_t i = 0; i < users.size(); ++i) {
    const TUserInfo& u = users[i];
    if (i) out += ',';
    out += "{\"name\":" + JsonString(u.UserName) + ",\"ping\":" + JsonString(u.Ping) +
           ",\"frags\":" + JsonString(u.Frags) + ",\"time\":" + JsonString(u.UserTime) +
           ",\"address\":" + JsonString(u.UserIp) + ",\"userid\":" + JsonString(u.UserId) +
           ",\"wonid\":" + JsonString(u.WonId) + "}";
  }
  return out + "]}\n";
}

std::string MapsText(const std::vector<std::string>& maps) {
  std::string out;
  for (const std::string& m : maps) out += m + "\n";
  return out;
}

std::string MapsJson(const std::vector<std::string>& maps) {
  std::string out = "{\"maps\":[";
  // The comma goes before each name but the first, so an empty list gives a valid [].
  for (std::size_t i = 0; i < maps.size(); ++i) out += (i ? "," : "") + JsonString(maps[i]);
  return out + "]}\n";
}

// A text for the status side alone gets no mark; the prefix needs both flags.
std::string TextLine(const std::string& Msg, bool Log, bool Sb) {
  return (Log && Sb ? "SB: " + Msg : Msg) + "\n";
}

std::string TextJson(const std::string& Msg, bool Log, bool Sb, const std::string& time) {
  std::string out = "{\"time\":\"" + time + "\",\"text\":";
  out += JsonString(Msg);
  // With neither flag set the line counts as "log". The time goes in unescaped, so it must hold
  // nothing that JSON would need escaped.
  out += Sb ? (Log ? ",\"to\":\"both\"}\n" : ",\"to\":\"status\"}\n") : ",\"to\":\"log\"}\n";
  return out;
}

}  // namespace cli
