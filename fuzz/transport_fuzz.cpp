// SPDX-License-Identifier: GPL-3.0-or-later
// Line cutting and delivery of the line transport, held against a plain model of the line
// rules. The input is a run of reads; a line handler may take the next read itself (as a
// modal loop inside a handler does) or fail. Every line the model cuts must be delivered
// once, in order, and what is left over must be the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "core/app_error.h"
#include "link/hlsock.h"
#include "plain_model.h"
#include "test_link.h"

namespace {

// One read at a time, the obvious way.
struct TPlainLines {
  std::string Buffer;
  bool SwallowLF = false;  // the last read was one line ending in CR: its LF may follow
  std::vector<std::string> Lines;

  static std::string Strip(const std::string& t) {
    std::string out;
    for (char c : t)
      if (c != '\r') out += c;
    std::string out2;
    for (char c : out)
      if (c != '\n') out2 += c;
    return out2;
  }

  void Read(const std::string& bytes) {
    Buffer += bytes;
    const bool swallow = SwallowLF;
    SwallowLF = false;
    if (swallow && !Buffer.empty() && Buffer[0] == '\n') Buffer.erase(0, 1);
    const std::size_t l = Buffer.size();
    const std::size_t lf = Buffer.find('\n');
    const std::size_t cr = Buffer.find('\r');
    if (l == 0 || lf == l - 1 || cr == l - 1) {
      SwallowLF = l > 0 && Buffer[l - 1] == '\r';
      Lines.push_back(Strip(Buffer));
      Buffer.clear();
      return;
    }
    while (Buffer.find('\r') != std::string::npos && Buffer.find('\n') != std::string::npos) {
      Lines.push_back(Buffer.substr(0, Buffer.find('\r')));
      Buffer.erase(0, Buffer.find('\n') + 1);
    }
  }
};

struct TRead {
  std::string Bytes;
  bool Nested;  // taken by the handler of the line delivered before it
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  SetApplicationErrorHandler([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<TRead> reads;
  const std::uint8_t failEvery = in.ConsumeIntegral<std::uint8_t>();
  while (in.remaining_bytes() > 0) {
    const bool nested = in.ConsumeBool();
    reads.push_back({in.ConsumeRandomLengthString(64), nested});
  }

  TTestSock sock;
  std::vector<std::string> delivered;
  std::size_t next = 0;  // the next read to feed
  std::vector<std::string> fed;
  const auto feed = [&] {
    fed.push_back(reads[next].Bytes);
    sock.Feed(reads[next++].Bytes);
  };
  sock.OnReceivedLine = [&](THLSock*, const std::string& Msg) {
    delivered.push_back(Msg);
    if (next < reads.size() && reads[next].Nested) feed();
    if (failEvery != 0 && delivered.size() % failEvery == 0)
      throw EBrindlecastError("a handler that fails");
  };
  while (next < reads.size()) feed();

  TPlainLines model;
  for (const std::string& r : fed) model.Read(r);
  if (delivered != model.Lines || sock.RecvBuffer != model.Buffer) {
    std::fprintf(stderr, "transport: %zu lines delivered, the model cuts %zu\n", delivered.size(),
                 model.Lines.size());
    for (std::size_t i = 0; i < delivered.size() || i < model.Lines.size(); ++i)
      std::fprintf(stderr, "  %zu: '%s' / '%s'\n", i,
                   i < delivered.size() ? plain::Escape(delivered[i]).c_str() : "(none)",
                   i < model.Lines.size() ? plain::Escape(model.Lines[i]).c_str() : "(none)");
    std::fprintf(stderr, "  left: '%s' / '%s'\n", plain::Escape(sock.RecvBuffer).c_str(),
                 plain::Escape(model.Buffer).c_str());
    std::abort();
  }
  return 0;
}
