// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the whole receive path of the daemon client: bytes fed as reads of 64 KiB,
// cut into lines, decoded, and MessageParsed and TextReceived raised to connected listeners. The
// figures with targets are printed last as "update: <figure>: <value>" lines.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/bench_folders.h"
#include "link/hlds.h"
#include "test_link.h"

namespace {

constexpr std::size_t ReadSize = 64 * 1024;

// A client with handlers that look at what they get, as the console's would.
struct TBenchClient {
  TBenchClient() {
    QObject::connect(&Hlds, &THlds::MessageParsed, [this](TMsgType Kind, const TServer& Server) {
      ++Messages;
      Seen += Server.Users.size() + Kind;
    });
    QObject::connect(&Hlds, &THlds::TextReceived, [this](const std::string& Msg, bool, bool) {
      ++Texts;
      Seen += Msg.size();
    });
  }
  // Feeds Stream in reads of ReadSize bytes.
  void Feed(const std::string& Stream) {
    const std::string_view All(Stream);
    for (std::size_t Pos = 0; Pos < All.size(); Pos += ReadSize)
      Hlds.Feed(All.substr(Pos, ReadSize));
  }
  TTestHlds Hlds;
  std::size_t Messages = 0, Texts = 0, Seen = 0;
};

template <class F>
std::string Column(int Players, const F& Item) {
  std::string Text = "{";
  std::string Scratch;
  for (int P = 0; P < Players; ++P) {
    if (P) Text += ' ';
    Text += Item(P, Scratch);
  }
  return Text + "}";
}

// An UPDATE line with a full player table; Time makes consecutive lines differ, and a
// PingShift other than 0 changes every ping with it.
std::string UpdateLine(int Players, int Time, int PingShift = 0) {
  const auto Name = [](int P, std::string& S) -> const std::string& {
    return S = (P % 3 == 0) ? "{Player Number " + std::to_string(P) + "}"
                            : "Gamer_" + std::to_string(P);
  };
  const auto Ping = [Shift = PingShift * Time](int P, std::string& S) -> const std::string& {
    return S = std::to_string(20 + (P * 7 + Shift) % 180);
  };
  const auto Frags = [](int P, std::string& S) -> const std::string& {
    return S = std::to_string(P * 3 % 41 - 2);
  };
  const auto Times = [](int P, std::string& S) -> const std::string& {
    return S = std::to_string(P % 60) + ":" + std::to_string(10 + P % 50);
  };
  const auto Ip = [](int P, std::string& S) -> const std::string& {
    return S = "192.168." + std::to_string(P % 256) + "." + std::to_string(100 + P) + ":27005";
  };
  const auto UserId = [](int P, std::string& S) -> const std::string& {
    return S = std::to_string(100 + P);
  };
  const auto WonId = [](int P, std::string& S) -> const std::string& {
    return S = (P % 5 == 0) ? "{}" : std::to_string(1000000 + P * 7919);
  };
  return "{type UPDATE} {up 1} {time " + std::to_string(Time) +
         "} {data {{vote 1} {map de_dust2} {users " + Column(Players, Name) + "} {pings " +
         Column(Players, Ping) + "} {frags " + Column(Players, Frags) + "} {times " +
         Column(Players, Times) + "} {ips " + Column(Players, Ip) + "} {userid " +
         Column(Players, UserId) + "} {wonid " + Column(Players, WonId) + "}}}\r\n";
}

std::string TextLine(int N) {
  if (N % 10 == 9) return "{type TEXT} {data {Terrorist wins = " + std::to_string(N) + "}}\r\n";
  return "{type TEXT} {data {L 12/24/2003 - 18:03:" + std::to_string(N % 60) + ": \"Player<" +
         std::to_string(N) + "><" + std::to_string(1000 + N) +
         "><CT>\" killed \"Other<7><1007><TERRORIST>\" with \"m4a1\"}}\r\n";
}

void Report(benchmark::State& State, std::size_t BytesPerIteration, std::size_t LinesPerIteration,
            const TBenchClient& Client) {
  const auto Iterations = static_cast<double>(State.iterations());
  State.SetBytesProcessed(static_cast<int64_t>(BytesPerIteration * State.iterations()));
  State.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(LinesPerIteration) * Iterations, benchmark::Counter::kIsRate);
  State.counters["events"] = static_cast<double>(Client.Messages + Client.Texts) / Iterations;
}

// 256 UPDATE lines of 32 players; with a PingShift every ping changes from one line to the
// next, as on a busy server, so that the whole table is decoded each time.
void UpdateRun(benchmark::State& State, int PingShift) {
  const int Lines = 256;
  std::string Stream;
  for (int T = 0; T < Lines; ++T) Stream += UpdateLine(32, T, PingShift);
  TBenchClient Client;
  for (auto _ : State) {
    Client.Feed(Stream);
    benchmark::DoNotOptimize(Client.Seen);
  }
  if (Client.Hlds.Server.Users.size() != 32) State.SkipWithError("player table not decoded");
  Report(State, Stream.size(), Lines, Client);
}

void BM_UpdateLines(benchmark::State& State) { UpdateRun(State, 0); }
BENCHMARK(BM_UpdateLines)->Repetitions(3);

void BM_UpdateLinesChanging(benchmark::State& State) { UpdateRun(State, 1); }
BENCHMARK(BM_UpdateLinesChanging)->Repetitions(3);

// TEXT lines while the daemon client holds a player table of State.range(0) players, which
// every message-parsed event hands to its handler with the record.
void BM_TextLines(benchmark::State& State) {
  const int Lines = 2000;
  std::string Stream;
  for (int N = 0; N < Lines; ++N) Stream += TextLine(N);
  TBenchClient Client;
  const int Players = static_cast<int>(State.range(0));
  if (Players > 0) Client.Feed(UpdateLine(Players, 0));
  if (Client.Hlds.Server.Users.size() != static_cast<std::size_t>(Players))
    State.SkipWithError("player table not decoded");
  for (auto _ : State) {
    Client.Feed(Stream);
    benchmark::DoNotOptimize(Client.Seen);
  }
  if (Client.Texts == 0) State.SkipWithError("no text decoded");
  Report(State, Stream.size(), Lines, Client);
}
BENCHMARK(BM_TextLines)->Arg(0)->Arg(64)->Repetitions(5);

// One TEXT line of the given size, fed in reads of 64 KiB; two variants take turns, so that
// none is dropped as a repeat.
void BM_SingleLine(benchmark::State& State) {
  const auto Size = static_cast<std::size_t>(State.range(0));
  std::string Lines[2];
  for (int V = 0; V < 2; ++V) {
    const std::string Head = "{type TEXT} {data {L " + std::to_string(V) + " ";
    const std::string Tail = "}}\r\n";
    Lines[V] = Head;
    Lines[V].append(Size - Head.size() - Tail.size(), static_cast<char>('a' + V)).append(Tail);
  }
  TBenchClient Client;
  std::size_t Turn = 0;
  for (auto _ : State) {
    Client.Feed(Lines[Turn++ & 1]);
    benchmark::DoNotOptimize(Client.Seen);
  }
  if (Client.Texts != static_cast<std::size_t>(State.iterations()))
    State.SkipWithError("lines lost");
  Report(State, Size, 1, Client);
}
BENCHMARK(BM_SingleLine)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The console's reporter, keeping each benchmark's time per iteration and byte rate for the
// figures printed at the end.
class TFigureReporter : public benchmark::ConsoleReporter {
 public:
  struct TFigure {
    double Time = 0;   // CPU ns per iteration
    double Bytes = 0;  // bytes per second
  };
  TFigureReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, TFigure> Figures;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.error_occurred || R.run_type != Run::RT_Iteration) continue;
      // The best of the repetitions: other work on the machine only ever adds time.
      const std::string& Args = R.run_name.args;
      const auto [At, New] =
          Figures.try_emplace(R.run_name.function_name + (Args.empty() ? "" : "/" + Args));
      TFigure& F = At->second;
      const double Time = R.GetAdjustedCPUTime();
      if (New || Time < F.Time) F.Time = Time;
      if (const auto B = R.counters.find("bytes_per_second"); B != R.counters.end())
        F.Bytes = std::max(F.Bytes, static_cast<double>(B->second));
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const TBenchFolders folders;
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TFigureReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  // The figures that the targets are set on, each from this one run.
  const auto Find = [&Reporter](const char* Name) -> const TFigureReporter::TFigure* {
    const auto F = Reporter.Figures.find(Name);
    return F == Reporter.Figures.end() ? nullptr : &F->second;
  };
  bool Ok = true;
  const auto Figure = [&Ok](const char* What, double Value, const char* Unit, bool Met) {
    std::printf("update: %s: %.2f%s (%s)\n", What, Value, Unit, Met ? "ok" : "MISSED");
    Ok &= Met;
  };
  const auto* None = Find("BM_TextLines/0");
  const auto* Held = Find("BM_TextLines/64");
  if (None && Held && None->Time > 0)
    Figure("TEXT decode with 64 players held vs none", Held->Time / None->Time, "x",
           Held->Time <= 1.2 * None->Time);
  if (const auto* U = Find("BM_UpdateLines"))
    Figure("UPDATE, 32 players, whole receive path with the console's handlers", U->Bytes / 1e6,
           " MB/s", U->Bytes >= 800e6);
  if (const auto* U = Find("BM_UpdateLinesChanging"))
    std::printf("update: UPDATE, 32 players, every ping changed on every line: %.2f MB/s\n",
                U->Bytes / 1e6);
  return Ok ? 0 : 1;
}
