// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_format.h"

#include <langinfo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/app_error.h"

namespace cli {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, const char* prefix, unsigned char b) {
  out += prefix;
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// The length of the run of printable ASCII (0x20 to 0x7E) at the start of bytes, in JSON
// (json) also up to the first quote or backslash: most server text is nothing else, and a
// stream of it is looked at sixteen bytes at a time.
std::size_t PlainRun(std::string_view bytes, bool json) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8(json ? '"' : 0x7F);
  const __m128i backslash = _mm_set1_epi8(json ? '\\' : 0x7F);
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    // Signed: the bytes from 0x80 on are below 0x20 as well.
    const __m128i other =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(chunk, space), _mm_cmpeq_epi8(chunk, del)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    if (const int mask = _mm_movemask_epi8(other); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b >= 0x7F || (json && (b == '"' || b == '\\'))) break;
  }
  return i;
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  std::size_t run = 0;  // start of the bytes that go out unchanged
  for (std::size_t i = PlainRun(bytes, true); i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') continue;
    out.append(bytes, run, i - run);
    run = i + 1;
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
        if (b < 0xA0) {
          // C0, DEL and C1 (the Latin-1 bytes 0x80-0x9F are those code points).
          AppendHexEscape(out, "\\u00", b);
        } else {
          // Latin-1 byte to its UTF-8 form.
          out += static_cast<char>(0xC0 | (b >> 6));
          out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
  }
  out.append(bytes, run, bytes.size() - run);
  out += '"';
}

// The length of the well-formed UTF-8 sequence of two to four bytes that starts at i, 0 when
// none does.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = at(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  AppendJsonString(out, bytes);
  return out;
}

std::string JsonNumber(const std::string& text) {
  try {
    return std::to_string(THlds::StrToInt(text));
  } catch (const EConvertError&) {
    return "null";
  }
}

void AppendVisible(std::string& out, std::string_view bytes, bool utf8) {
  std::size_t run = 0;  // start of the bytes that go out unchanged
  std::size_t i = PlainRun(bytes, false);
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b >= 0x20 && b < 0x7F) || b == '\t' || (b >= 0xA0 && !utf8)) {
      ++i;
      continue;
    }
    std::size_t control = 1;  // the bytes to show as escapes
    if (utf8) {
      const std::size_t length = Utf8SequenceAt(bytes, i);
      // U+0080-U+009F, written C2 80 to C2 9F, are the C1 controls: both bytes show.
      if (length == 2 && b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
        control = 2;
      } else if (length > 0 || b >= 0xA0) {
        // A character, or a Latin-1 letter that is no UTF-8: no control either way.
        i += std::max<std::size_t>(length, 1);
        continue;
      }
    }
    out.append(bytes, run, i - run);
    for (const std::size_t end = i + control; i < end; ++i)
      AppendHexEscape(out, "\\x", static_cast<unsigned char>(bytes[i]));
    run = i;
  }
  out.append(bytes, run, bytes.size() - run);
}

std::string Visible(std::string_view bytes, bool utf8) {
  std::string out;
  out.reserve(bytes.size());
  AppendVisible(out, bytes, utf8);
  return out;
}

bool TerminalTakesUtf8() {
  static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return utf8;
}

std::string ForTerminal(std::string_view bytes, TTextBytes form) {
  if (form == TTextBytes::Raw) return std::string(bytes);
  return Visible(bytes, TerminalTakesUtf8());
}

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
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string Clock(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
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

std::string StatusText(const TServer& s, TTextBytes form) {
  return Table({{"name:", ForTerminal(s.ServerName, form)},
                {"address:", ForTerminal(s.ServerIp, form)},
                {"port:", std::to_string(s.ServerPort)},
                {"up:", s.Up ? "yes" : "no"},
                {"players:", std::to_string(s.UserCount) + "/" + std::to_string(s.MaxUsers)},
                {"map:", ForTerminal(s.MapName, form)},
                {"time left:", Clock(s.ServerTime)},
                {"vote:", VoteName(s.Vote)},
                {"auth:", AuthName(s.AuthLevel)}});
}

std::string StatusJson(const TServer& s) {
  return "{\"name\":" + JsonString(s.ServerName) + ",\"address\":" + JsonString(s.ServerIp) +
         ",\"port\":" + std::to_string(s.ServerPort) + ",\"up\":" + (s.Up ? "true" : "false") +
         ",\"players\":" + std::to_string(s.UserCount) + ",\"max\":" + std::to_string(s.MaxUsers) +
         ",\"map\":" + JsonString(s.MapName) + ",\"timeleft\":" + std::to_string(s.ServerTime) +
         ",\"vote\":\"" + VoteName(s.Vote) + "\",\"auth\":\"" + AuthName(s.AuthLevel) + "\"}\n";
}

std::string PlayersText(const TUserInfos& users, TTextBytes form) {
  std::vector<std::vector<std::string>> rows{
      {"Username", "Ping", "Frags", "Time", "Address", "U.Nr.", "WON ID"}};
  for (const TUserInfo& u : users) {
    std::vector<std::string>& row = rows.emplace_back();
    for (const std::string* cell :
         {&u.UserName, &u.Ping, &u.Frags, &u.UserTime, &u.UserIp, &u.UserId, &u.WonId})
      row.push_back(ForTerminal(*cell, form));
  }
  return Table(rows);
}

std::string PlayersJson(const TUserInfos& users) {
  std::string out = "{\"players\":[";
  for (std::size_t i = 0; i < users.size(); ++i) {
    const TUserInfo& u = users[i];
    if (i) out += ',';
    // Ping, frags and the user number are numbers; the connection time ("12:05") and the WON
    // ID, an identifier, stay texts.
    out += "{\"name\":" + JsonString(u.UserName) + ",\"ping\":" + JsonNumber(u.Ping) +
           ",\"frags\":" + JsonNumber(u.Frags) + ",\"time\":" + JsonString(u.UserTime) +
           ",\"address\":" + JsonString(u.UserIp) + ",\"userid\":" + JsonNumber(u.UserId) +
           ",\"wonid\":" + JsonString(u.WonId) + "}";
  }
  return out + "]}\n";
}

std::string MapsText(const std::vector<std::string>& maps, TTextBytes form) {
  std::string out;
  for (const std::string& m : maps) out += ForTerminal(m, form) + "\n";
  return out;
}

std::string MapsJson(const std::vector<std::string>& maps) {
  std::string out = "{\"maps\":[";
  for (std::size_t i = 0; i < maps.size(); ++i) out += (i ? "," : "") + JsonString(maps[i]);
  return out + "]}\n";
}

void AppendTextLine(std::string& out, const std::string& Msg, bool Log, bool Sb, TTextBytes form) {
  if (Log && Sb) out += "SB: ";
  if (form == TTextBytes::Raw)
    out += Msg;
  else
    AppendVisible(out, Msg, TerminalTakesUtf8());
  out += '\n';
}

std::string TextLine(const std::string& Msg, bool Log, bool Sb, TTextBytes form) {
  std::string out;
  AppendTextLine(out, Msg, Log, Sb, form);
  return out;
}

void AppendTextJson(std::string& out, const std::string& Msg, bool Log, bool Sb,
                    std::string_view time) {
  out += "{\"time\":\"";
  out += time;
  out += "\",\"text\":";
  AppendJsonString(out, Msg);
  out += Sb ? (Log ? ",\"to\":\"both\"}\n" : ",\"to\":\"status\"}\n") : ",\"to\":\"log\"}\n";
}

std::string_view TLocalClock::Text(const timespec& now) {
  if (!FShown || now.tv_sec != FShownSecond) {
    tzset();
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::strftime(FText, sizeof FText, "%Y-%m-%dT%H:%M:%S", &local);
    FShownSecond = now.tv_sec;
    FShown = true;
  }
  const auto ms = static_cast<int>(now.tv_nsec / 1000000);
  FText[19] = '.';
  FText[20] = static_cast<char>('0' + ms / 100);
  FText[21] = static_cast<char>('0' + ms / 10 % 10);
  FText[22] = static_cast<char>('0' + ms % 10);
  return {FText, 23};
}

std::string TextJson(const std::string& Msg, bool Log, bool Sb, std::string_view time) {
  std::string out;
  AppendTextJson(out, Msg, Log, Sb, time);
  return out;
}

}  // namespace cli
