// Throughput of the whole receive path of the daemon client: bytes fed as reads of 64 KiB,
// cut into lines, decoded, and OnParseMsg and OnText raised to attached handlers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "link/hlds.h"

namespace {

constexpr std::size_t ReadSize = 64 * 1024;

// A client with handlers that look at what they get, as the console's would.
struct TBenchClient {
  TBenchClient() {
    Hlds.OnParseMsg = [this](THlds*, TMsgType Kind, TServer Server) {
      ++Messages;
      Seen += Server.Users.size() + Kind;
    };
    Hlds.OnText = [this](THlds*, const std::string& Msg, bool, bool) {
      ++Texts;
      Seen += Msg.size();
    };
  }
  // Feeds Stream in reads of ReadSize bytes.
  void Feed(const std::string& Stream) {
    const std::string_view All(Stream);
    for (std::size_t Pos = 0; Pos < All.size(); Pos += ReadSize)
      Hlds.FeedForTest(All.substr(Pos, ReadSize));
  }
  THlds Hlds;
  std::size_t Messages = 0, Texts = 0, Seen = 0;
};

std::string Column(int Players, const std::string& (*Item)(int, std::string&)) {
  std::string Text = "{";
  std::string Scratch;
  for (int P = 0; P < Players; ++P) {
    if (P) Text += ' ';
    Text += Item(P, Scratch);
  }
  return Text + "}";
}

// An UPDATE line with a full player table; Time makes consecutive lines differ.
std::string UpdateLine(int Players, int Time) {
  const auto Name = [](int P, std::string& S) -> const std::string& {
    return S = (P % 3 == 0) ? "{Player Number " + std::to_string(P) + "}"
                            : "Gamer_" + std::to_string(P);
  };
  const auto Ping = [](int P, std::string& S) -> const std::string& {
    return S = std::to_string(20 + P * 7 % 180);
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

void BM_UpdateLines(benchmark::State& State) {
  const int Lines = 256;
  std::string Stream;
  for (int T = 0; T < Lines; ++T) Stream += UpdateLine(32, T);
  TBenchClient Client;
  for (auto _ : State) {
    Client.Feed(Stream);
    benchmark::DoNotOptimize(Client.Seen);
  }
  if (Client.Hlds.Server.Users.size() != 32) State.SkipWithError("player table not decoded");
  Report(State, Stream.size(), Lines, Client);
}
BENCHMARK(BM_UpdateLines);

void BM_TextLines(benchmark::State& State) {
  const int Lines = 2000;
  std::string Stream;
  for (int N = 0; N < Lines; ++N) Stream += TextLine(N);
  TBenchClient Client;
  for (auto _ : State) {
    Client.Feed(Stream);
    benchmark::DoNotOptimize(Client.Seen);
  }
  if (Client.Texts == 0) State.SkipWithError("no text decoded");
  Report(State, Stream.size(), Lines, Client);
}
BENCHMARK(BM_TextLines);

// One TEXT line of the given size, fed in reads of 64 KiB; two variants take turns, so that
// none is dropped as a repeat.
void BM_SingleLine(benchmark::State& State) {
  const auto Size = static_cast<std::size_t>(State.range(0));
  std::string Lines[2];
  for (int V = 0; V < 2; ++V) {
    const std::string Head = "{type TEXT} {data {L " + std::to_string(V) + " ";
    const std::string Tail = "}}\r\n";
    Lines[V] = Head + std::string(Size - Head.size() - Tail.size(), 'a' + V) + Tail;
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
