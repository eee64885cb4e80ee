// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_bad_lines.h"

#include <utility>

#include "cli_format.h"
#include "core/app_error.h"

namespace cli {

namespace {

// A reason quotes the daemon's text, which may be a line of a megabyte; a glimpse says enough.
constexpr std::size_t kReasonGlimpse = 160;

std::string Glimpse(const char* reason) {
  std::string_view text(reason);
  const bool cut = text.size() > kReasonGlimpse;
  if (cut) text = text.substr(0, kReasonGlimpse);
  // The reason holds the daemon's bytes, and standard error is a terminal as often as not.
  return Visible(text, TerminalTakesUtf8()) + (cut ? "..." : "");
}

}  // namespace

TBadLines::TBadLines(THlds& hlds, std::string address, FILE* to)
    : FHlds(hlds), FAddress(std::move(address)), FTo(to) {
  // A line that does not decode is counted here; any other failure of a line is reported as
  // before.
  FHlds.ReportLineErrors = false;
  FFailed = QObject::connect(&hlds, &THlds::LineFailed, [this](const std::exception& e) {
    if (const auto* number = dynamic_cast<const EConvertError*>(&e))
      Skipped(FBadNumber, number->what());
    else if (const auto* group = dynamic_cast<const EListError*>(&e))
      Skipped(FMissingGroup, group->what());
    else
      ReportApplicationError(e.what());
  });
}

TBadLines::~TBadLines() {
  QObject::disconnect(FFailed);
  FHlds.ReportLineErrors = true;
  for (const TKind* kind : {&FBadNumber, &FMissingGroup})
    if (kind->Count > 1)
      Tell("skipped " + std::to_string(kind->Count) + " lines of the daemon in all with " +
           kind->Name + " (the latest: " + kind->Latest + ")");
}

long long TBadLines::Count() const { return FBadNumber.Count + FMissingGroup.Count; }

void TBadLines::Skipped(TKind& kind, const char* reason) {
  kind.Latest = Glimpse(reason);
  if (++kind.Count == 1)
    Tell("skipped a line of the daemon that does not decode: " + kind.Latest +
         " (more of this kind are counted)");
}

void TBadLines::Tell(const std::string& text) {
  std::fprintf(FTo, "brindlecast-cli: %s: %s\n", FAddress.c_str(), text.c_str());
  std::fflush(FTo);
}

}  // namespace cli
