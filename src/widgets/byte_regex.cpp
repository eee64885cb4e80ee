// SPDX-License-Identifier: GPL-3.0-or-later
#define PCRE2_CODE_UNIT_WIDTH 8
#include "widgets/byte_regex.h"

#include <locale.h>
#include <pcre2.h>

#include <cstring>
#include <vector>

namespace {

// PCRE2's character tables for the C locale (ASCII letters, digits and spaces, as
// QRegularExpression has them without Unicode properties), with the Latin-1 letters given
// their other case, so that "\xE9" finds "\xC9" when case does not count. The tables begin
// with the lower-case table and the flip-case table, 256 bytes each.
const unsigned char* LatinTables() {
  static const std::vector<unsigned char> tables = [] {
    std::vector<unsigned char> t;
    const locale_t c = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    const locale_t before = c ? uselocale(c) : locale_t(0);
    const unsigned char* made = pcre2_maketables(nullptr);
    if (c) {
      uselocale(before);
      freelocale(c);
    }
    if (!made) return t;
    t.assign(made, made + 1088);  // the tables' length in PCRE2 10
    pcre2_maketables_free(nullptr, made);
    // The layout is checked on the ASCII letters before the Latin-1 ones are added.
    if (t[std::size_t('A')] != 'a' || t[256 + std::size_t('a')] != 'A' ||
        t[256 + std::size_t('A')] != 'a')
      return t;
    for (int ch = 0xC0; ch <= 0xDE; ++ch) {
      if (ch == 0xD7) continue;  // the multiplication sign
      t[std::size_t(ch)] = static_cast<unsigned char>(ch + 0x20);
      t[256 + std::size_t(ch)] = static_cast<unsigned char>(ch + 0x20);
      t[256 + std::size_t(ch + 0x20)] = static_cast<unsigned char>(ch);
    }
    return t;
  }();
  return tables.empty() ? nullptr : tables.data();
}

// Conservative: a pattern holding any of these is matched a line at a time. An escape
// makes some of them literals, which only costs speed.
bool SeesPastLineEnds(QByteArrayView p) {
  static const char* const risky[] = {"(*",  "\\z", "\\Z", "\\A", "\\G", "\\K",
                                      "\\g", "*+",  "++",  "?+",  "}+"};
  for (const char* r : risky)
    if (p.indexOf(QByteArrayView(r)) >= 0) return true;
  // Groups: "(?:" and option settings without m are harmless; lookarounds, atomic groups,
  // names, conditions, callouts and recursion are not.
  for (qsizetype i = p.indexOf("(?"); i >= 0; i = p.indexOf("(?", i + 1)) {
    qsizetype j = i + 2;
    while (j < p.size() && QByteArrayView("isxnUJ-").contains(p[j])) ++j;
    if (j >= p.size() || (p[j] != ':' && p[j] != ')')) return true;
  }
  return false;
}

}  // namespace

struct TByteRegex::TImpl {
  pcre2_match_data* Data = nullptr;
  pcre2_match_context* Context = nullptr;
  pcre2_jit_stack* Stack = nullptr;
};

TByteRegex::TByteRegex() : FImpl(std::make_unique<TImpl>()) {}

TByteRegex::~TByteRegex() { Reset(); }

void TByteRegex::Reset() {
  if (FImpl->Data) pcre2_match_data_free(FImpl->Data);
  if (FImpl->Context) pcre2_match_context_free(FImpl->Context);
  if (FImpl->Stack) pcre2_jit_stack_free(FImpl->Stack);
  if (FCode) pcre2_code_free(static_cast<pcre2_code*>(FCode));
  *FImpl = {};
  FCode = nullptr;
  FManyLines = false;
  FFailed = false;
}

bool TByteRegex::Compile(QByteArrayView pattern, bool caseSensitive) {
  Reset();
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (!cc) return false;
  const unsigned char* tables = LatinTables();
  if (tables) pcre2_set_character_tables(cc, tables);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  // Multi-line, so that ^ and $ mark the ends of each line of a run of lines; within one
  // line they mark its ends alone.
  const uint32_t options = PCRE2_MULTILINE | (caseSensitive ? 0 : PCRE2_CASELESS);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                   PCRE2_SIZE(pattern.size()), options, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  if (!code) return false;
  FCode = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without it, the interpreter matches
  FImpl->Data = pcre2_match_data_create_from_pattern(code, nullptr);
  FImpl->Context = pcre2_match_context_create(nullptr);
  FImpl->Stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  if (FImpl->Context && FImpl->Stack) pcre2_jit_stack_assign(FImpl->Context, nullptr, FImpl->Stack);
  if (!FImpl->Data) {
    Reset();
    return false;
  }
  FManyLines = !SeesPastLineEnds(pattern);
  return true;
}

bool TByteRegex::Next(const char* subject, std::size_t size, std::size_t& pos, bool& afterEmpty,
                      std::size_t& start, std::size_t& end) {
  FFailed = false;
  auto* code = static_cast<pcre2_code*>(FCode);
  if (!code) return false;
  const auto* s = reinterpret_cast<PCRE2_SPTR>(subject);
  while (pos <= size) {
    const uint32_t flags = afterEmpty ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    const int rc = pcre2_match(code, s, size, pos, flags, FImpl->Data, FImpl->Context);
    if (rc < 0) {
      if (rc != PCRE2_ERROR_NOMATCH) {
        FFailed = true;
        return false;
      }
      if (!afterEmpty) return false;
      afterEmpty = false;
      ++pos;
      continue;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FImpl->Data);
    end = ov[1];
    start = ov[0] <= ov[1] ? ov[0] : ov[1];  // \K in a lookahead can put the start after it
    afterEmpty = end == ov[0];
    pos = end;
    return true;
  }
  return false;
}
