// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of every kind of daemon line, held against the plain model: the input is a run of
// lines (one per LF) handed to the daemon client one after another, and after each line both
// must have raised the same events (with the same record), failed with the same message, and
// kept the same state.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "core/app_error.h"
#include "link/hlds.h"
#include "plain_client.h"

namespace {

// Copies the client's record into the model's type so that one formatter writes both sides. The
// user fields must be listed in the order of plain::TUser::F, or equal records would compare as
// different.
std::string Describe(const TServer& s) {
  plain::TRecord r;
  r.ServerName = s.ServerName;
  r.ServerIp = s.ServerIp;
  r.ServerPort = s.ServerPort;
  r.Up = s.Up;
  r.Vote = s.Vote;
  r.AuthLevel = s.AuthLevel;
  r.MapName = s.MapName;
  r.MaxUsers = s.MaxUsers;
  r.UserCount = s.UserCount;
  r.ServerTime = s.ServerTime;
  r.TextMode = s.TextMode;
  for (const TUserInfo& u : s.Users)
    r.Users.push_back({{u.UserName, u.Ping, u.Frags, u.UserTime, u.UserIp, u.UserId, u.WonId}});
  return plain::Describe(r);
}

// Serves both comparisons, the events and the state. The abort is what makes libFuzzer report a
// crash and keep the input.
[[noreturn]] void Mismatch(const std::string& line, const std::vector<std::string>& real,
                           const std::vector<std::string>& model) {
  std::fprintf(stderr, "decode mismatch after the line '%s'\n", plain::Escape(line).c_str());
  for (const std::string& e : real)
    std::fprintf(stderr, "  client: %s\n", plain::Escape(e).c_str());
  for (const std::string& e : model)
    std::fprintf(stderr, "  model:  %s\n", plain::Escape(e).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Static, so that the application object outlives this call and serves all inputs.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

// Client and model are new for each input, so a finding depends on that input alone, while state
// builds up from line to line within it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  THlds client;
  std::vector<std::string> events;
  // A connection to a plain lambda is direct: the record is described while the signal is being
  // raised, and the events are complete when ReceivedLine returns.
  QObject::connect(&client, &THlds::MessageParsed, [&events](TMsgType kind, const TServer& server) {
    events.push_back("parse " + std::to_string(kind) + " " + Describe(server));
  });
  QObject::connect(
      &client, &THlds::TextReceived, [&events](const std::string& msg, bool log, bool sb) {
        events.push_back(std::string("text ") + (log ? "L" : "-") + (sb ? "S " : "- ") + msg);
      });
  QObject::connect(&client, &THlds::MapListReceived,
                   [&events](const std::vector<std::string>& maps) {
                     std::string out = "maps";
                     for (const std::string& m : maps) out += " <" + m + ">";
                     events.push_back(out);
                   });
  plain::TClient model;

  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  // The <= lets an empty input, or one ending in LF, yield a last empty line: "A\n" gives "A" and
  // then "".
  while (from <= input.size()) {
    std::size_t end = input.find('\n', from);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(from, end - from);
    from = end + 1;
    events.clear();
    model.Events.clear();
    try {
      client.ReceivedLine(line);
    } catch (const EBrindlecastError& e) {
      // The client throws where the model catches its own failure and notes it, so both texts need
      // the same "error " prefix. Events raised before the failure stay in the list and are
      // compared too.
      events.push_back(std::string("error ") + e.what());
    }
    model.ReceivedLine(line);
    if (events != model.Events) Mismatch(line, events, model.Events);
    // Catches differences that raised no event, such as a wrong LogPrefix that would only show
    // lines later.
    const std::vector<std::string> state{Describe(client.Server), std::to_string(client.VoteState),
                                         client.LastLine, client.LogPrefix};
    const std::vector<std::string> modelState{plain::Describe(model.Server),
                                              std::to_string(model.VoteState), model.LastLine,
                                              model.LogPrefix};
    if (state != modelState) Mismatch(line, state, modelState);
  }
  return 0;
}
