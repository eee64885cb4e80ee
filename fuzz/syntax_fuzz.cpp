// SPDX-License-Identifier: GPL-3.0-or-later
// The brace-group operations and the integer conversion, held against the plain model on
// any text: the first bytes choose the positions and the separator, the rest is the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "core/app_error.h"
#include "link/hlds.h"
#include "plain_model.h"

namespace {

[[noreturn]] void Mismatch(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s differs from the plain model for '%s'\n", what,
               plain::Escape(text).c_str());
  std::abort();
}

void CheckSplit(const std::string& text, const std::string& sep, bool braces) {
  std::vector<std::string> real{"kept"}, model{"kept"};  // lists are appended to, never cleared
  THlds::SplitItems(text, sep, braces, real);
  plain::SplitItems(text, sep, braces, model);
  if (real != model) Mismatch(braces ? "SplitItems with braces" : "SplitItems", text);
}

void CheckInt(const std::string& text) {
  const std::optional<std::int32_t> model = plain::StrToInt(text);
  try {
    const std::int32_t real = THlds::StrToInt(text);
    if (!model || *model != real) Mismatch("StrToInt", text);
  } catch (const EConvertError& e) {
    if (model || e.what() != plain::ErrorText("'" + text + "' is not a valid integer value"))
      Mismatch("StrToInt's error", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Positions near the text and far beyond it, up to the largest.
  const auto position = [&in] {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return std::size_t{in.ConsumeIntegral<std::uint8_t>()};
      case 1:
        return std::string::npos - in.ConsumeIntegral<std::uint8_t>();
      default:
        return std::size_t{in.ConsumeIntegral<std::uint16_t>()};
    }
  };
  const std::size_t from = position();
  const std::size_t to = position();
  const std::string sep = in.ConsumeBool() ? " " : in.ConsumeRandomLengthString(3);
  const std::string text = in.ConsumeRemainingBytesAsString();

  if (THlds::HasGroup(text) != plain::HasGroup(text)) Mismatch("HasGroup", text);
  if (THlds::StripOuterBraces(text) != plain::StripOuterBraces(text))
    Mismatch("StripOuterBraces", text);
  const TGroupRange r = THlds::FindGroup(text);
  const plain::TRange m = plain::FindGroup(text);
  if (r.Start != m.Start || r.Finish != m.Finish) Mismatch("FindGroup", text);
  if (THlds::CopyRange(text, from, to) != plain::CopyRange(text, from, to))
    Mismatch("CopyRange", text);

  std::vector<std::string> real{"kept"}, model{"kept"};
  THlds::ListGroups(text, real);
  plain::ListGroups(text, model);
  if (real != model) Mismatch("ListGroups", text);

  CheckSplit(text, " ", true);
  CheckSplit(text, " ", false);
  CheckSplit(text, sep, true);
  CheckSplit(text, sep, false);

  CheckInt(text);
  // Numbers are mostly short: the text's first bytes alone, and each group's value.
  for (std::size_t n = 1; n <= 12 && n < text.size(); ++n) CheckInt(text.substr(0, n));
  for (const std::string& g : model) CheckInt(g);
  return 0;
}
