// SPDX-License-Identifier: GPL-3.0-or-later
// The line transport: the cutting rules on fed reads, then lines, nested loops, errors,
// closing and reconnecting over a real loopback connection.
#include <sys/socket.h>

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "transport_fixture.h"

TEST(LineCutting, ReadsGiveLines) {
  const struct {
    const char* Title;
    Strings Reads;
    Strings Lines;
    std::string Left;
  } cases[] = {
      {"CR LF line", {"STATUS\r\n"}, {"STATUS"}, ""},
      {"LF CR line alone", {"STATUS\n\r"}, {"STATUS"}, ""},
      {"two lines", {"STATUS\r\nUPDATE\r\n"}, {"STATUS", "UPDATE"}, ""},
      {"line and fragment", {"STATUS\r\nUP", "DATE\r\n"}, {"STATUS", "UPDATE"}, ""},
      {"no line break", {"STATUS"}, {}, "STATUS"},
      {"two LF lines wait for a CR", {"INIT\nSB\n"}, {}, "INIT\nSB\n"},
      {"one LF line alone", {"INIT\n"}, {"INIT"}, ""},
      {"CR alone", {"INIT\r"}, {"INIT"}, ""},
      {"a CR inside, one LF at the end", {"UP\rDATE\r\n"}, {"UPDATE"}, ""},
      {"an empty read", {""}, {""}, ""},
      {"an empty read ends a waiting LF line", {"STATUS\r\nINIT\n", ""}, {"STATUS", "INIT"}, ""},
      {"LF before the first CR", {"A\nB\r\n"}, {"A\nB", "B"}, ""},
      {"CR at the end of a longer read", {"A\r\nB\r", "\n"}, {"A", "B"}, ""},
      {"dripped", {"S", "T", "A", "T", "U", "S", "\r", "\n"}, {"STATUS", ""}, ""},
      {"CR LF split after a lone line", {"X\r", "\nY\r\nZ\r\n"}, {"X", "Y", "Z"}, ""},
      {"fragments on both sides",
       {"L1\r\nL2\r\nPART", "IAL\r\nL3\r\nTA", "IL"},
       {"L1", "L2", "PARTIAL", "L3"},
       "TAIL"},
      {"a long line in pieces",
       {std::string(5000, 'a'), std::string(5000, 'b'), "\r\n"},
       {std::string(5000, 'a') + std::string(5000, 'b')},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestSock sock;
    TLineLog log(sock);
    for (const std::string& read : c.Reads) sock.Feed(read);
    EXPECT_EQ(log.Lines, c.Lines);
    EXPECT_EQ(sock.RecvBuffer, c.Left);
  }
}

TEST(LineCutting, WithoutHandlerLinesAreDropped) {
  TTestSock sock;
  sock.Feed("A\r\nB\r\nC");
  EXPECT_EQ(sock.RecvBuffer, "C");
}

TEST(LineCutting, ABufferChangedFromOutsideIsSearchedAgain) {
  TTestSock sock;
  TLineLog log(sock);
  sock.Feed("AB\nC");
  sock.RecvBuffer.clear();
  sock.Feed("D\r\nE");
  EXPECT_EQ(log.Lines, Strings{"D"});
  EXPECT_EQ(sock.RecvBuffer, "E");
  sock.RecvBuffer = "X\r";
  sock.Feed("\nY\r\nZ");
  EXPECT_EQ(log.Lines, (Strings{"D", "X", "Y"}));
}

TEST_F(LoopbackTest, LinesOverTheConnection) {
  THLSock sock;
  TLineLog log(sock);
  ASSERT_TRUE(ConnectTo(sock, Server));

  Server.Send("STATUS\r\nUPDATE\r\nTEXT\r\n");
  ASSERT_TRUE(WaitFor([&] { return log.Lines.size() >= 3; }));
  EXPECT_EQ(log.Lines, (Strings{"STATUS", "UPDATE", "TEXT"}));

  Server.Send("INIT\r\nUP");
  ASSERT_TRUE(WaitFor([&] { return sock.RecvBuffer == "UP"; }));
  Server.Send("DATE\r\n");
  ASSERT_TRUE(WaitFor([&] { return log.Lines.size() >= 5; }));
  EXPECT_EQ(log.Lines, (Strings{"STATUS", "UPDATE", "TEXT", "INIT", "UPDATE"}));

  // Lines ended by LF alone wait for a CR.
  Server.Send("INIT\nSB\n");
  ASSERT_TRUE(WaitFor([&] { return sock.RecvBuffer == "INIT\nSB\n"; }));
  EXPECT_EQ(log.Lines.size(), 5u);
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, ALineDrippedByteByByte) {
  TTestSock sock;
  TLineLog log(sock);
  ASSERT_TRUE(ConnectTo(sock, Server));
  ASSERT_TRUE(Drip(Server, sock, "{type STATUS}\r\n"));
  // The CR ends the line on its own; the LF behind it comes as a read of its own.
  ASSERT_TRUE(WaitFor([&] { return log.Lines.size() >= 2; }));
  EXPECT_EQ(log.Lines, (Strings{"{type STATUS}", ""}));
  EXPECT_EQ(sock.RecvBuffer, "");
}

// A handler opens a modal loop while more lines arrive: each line is delivered once, in order,
// and the fragment left behind by the nested delivery is kept.
TEST_F(LoopbackTest, NestedLoopInsideAHandler) {
  THLSock sock;
  Strings lines;
  sock.OnReceivedLine = [&](THLSock*, const std::string& line) {
    lines.push_back(line);
    if (line != "A") return;
    Server.Send("C\r\nD\r\nPART");
    RunModalUntil([&] { return sock.RecvBuffer == "PART"; });
    lines.push_back("A done");
  };
  ASSERT_TRUE(ConnectTo(sock, Server));
  Server.Send("A\r\nB\r\n");
  ASSERT_TRUE(WaitFor([&] { return !lines.empty() && lines.back() == "A done"; }));
  Server.Send("IAL\r\nE\r\n");
  ASSERT_TRUE(WaitFor([&] { return !lines.empty() && lines.back() == "E"; }));
  EXPECT_EQ(lines, (Strings{"A", "B", "C", "D", "A done", "PARTIAL", "E"}));
  EXPECT_EQ(sock.RecvBuffer, "");
}

// A handler's error ends only its line. The error handler may fail in turn (a message box that
// cannot be shown): that error too stays out of the event loop, and the lines go on.
TEST_F(LoopbackTest, AHandlerErrorOfTheTransportEndsOnlyItsLine) {
  for (const bool handlerFails : {false, true}) {
    SCOPED_TRACE(handlerFails ? "the error handler fails" : "the error handler reports");
    Strings reported;
    const TErrorHandler outer = SetApplicationErrorHandler([&](const std::string& message) {
      reported.push_back(message);
      if (handlerFails) throw std::runtime_error("no message box");
    });
    const auto restore = qScopeGuard([&] { SetApplicationErrorHandler(outer); });
    THLSock sock;
    Strings lines;
    sock.OnReceivedLine = [&](THLSock*, const std::string& line) {
      if (line == "BAD") throw EBrindlecastError("bad line");
      lines.push_back(line);
    };
    ASSERT_TRUE(ConnectTo(sock, Server, handlerFails ? 2 : 1));
    Server.Send("A\r\nBAD\r\nC\r\n");
    bool arrived = false;
    EXPECT_NO_THROW(arrived = WaitFor([&] { return lines.size() >= 2; }));
    EXPECT_TRUE(arrived);
    EXPECT_EQ(lines, (Strings{"A", "C"}));
    EXPECT_EQ(reported, Strings{"bad line"});
    EXPECT_FALSE(RunGuarded([] { throw EConvertError("'x' is not a valid integer value"); }));
    EXPECT_EQ(reported.size(), 2u);
  }
}

TEST_F(LoopbackTest, ABurstLeavesTheLoopTurnsAndEndsBeforeTheDisconnect) {
  THLSock sock;
  std::vector<int> lines;
  int ticksDuringBurst = 0, linesAtDisconnect = -1;
  constexpr int count = 2000;  // small enough to arrive in one read
  sock.OnReceivedLine = [&](THLSock*, const std::string& line) {
    lines.push_back(std::stoi(line));
    // A handler with real work to do, so that handing the burst out takes a while.
    QThread::usleep(100);
  };
  sock.OnDisconnect = [&](THLSock*) { linesAtDisconnect = static_cast<int>(lines.size()); };
  ASSERT_TRUE(ConnectTo(sock, Server));
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!lines.empty() && lines.size() < count) ++ticksDuringBurst;
  });
  tick.start(0);
  QByteArray burst;
  for (int i = 0; i < count; ++i) burst += QByteArray::number(i) + "\r\n";
  Server.Send(burst);
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return linesAtDisconnect >= 0; }, 30000));
  // Every line, in order, once; all of them before the end of the connection is told.
  EXPECT_EQ(linesAtDisconnect, count);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(lines[i], i);
  // The loop had turns while the burst was handed out.
  EXPECT_GT(ticksDuringBurst, 0);
  EXPECT_TRUE(Errors.Errors.empty());
}

// A daemon faster than the handlers: the lines waiting for delivery stay within their bound
// (by count for short lines, by bytes for long ones), the rest waits in the connection, and
// every line arrives in order once the handlers catch up.
TEST_F(LoopbackTest, ReadingWaitsWhileTheLinesWaitingForDeliveryAreAtTheirBound) {
  struct TCase {
    const char* Name;
    std::size_t Width;  // bytes of each line before its CR LF
    int Count;
    int PauseEvery;  // lines between two short pauses of the handler
  } const cases[] = {
      {"short lines", 6, 400000, 64},
      {"long lines", 4000, 12000, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestSock sock;
    int next = 0;
    bool inOrder = true;
    sock.OnReceivedLine = [&](THLSock*, const std::string& line) {
      inOrder &= std::stoi(line) == next++;
      // Slower than the connection, so that reading runs ahead of delivery.
      if (next % c.PauseEvery == 0) QThread::usleep(20);
    };
    std::size_t mostLines = 0, mostBytes = 0;
    bool paused = false;
    sock.OnAfterRead = [&] {
      mostLines = std::max(mostLines, sock.PendingLineCount());
      mostBytes = std::max(mostBytes, sock.PendingBytes());
      paused |= sock.ReadingPaused();
    };
    ASSERT_TRUE(ConnectTo(sock, Server));
    QByteArray flood;
    flood.reserve(static_cast<qsizetype>(c.Width + 2) * c.Count);
    for (int i = 0; i < c.Count; ++i) {
      QByteArray line = QByteArray::number(i);
      flood += line + QByteArray(static_cast<qsizetype>(c.Width) - line.size(), ' ') + "\r\n";
    }
    Server.Send(flood);
    ASSERT_TRUE(WaitFor([&] { return next >= c.Count; }, 120000)) << next;
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(paused);
    // One piece of the connection may be cut after the bound was last looked at, with the
    // part of a line that the piece before it left.
    EXPECT_LE(mostLines, THLSock::MaxPendingLines + THLSock::ReadPiece / (c.Width + 2) + 1);
    EXPECT_LE(mostBytes, THLSock::MaxPendingBytes + THLSock::ReadPiece + c.Width + 2);
    EXPECT_TRUE(Errors.Errors.empty());
    sock.Close();
  }
}

TEST_F(LoopbackTest, ThePeerClosingIsADisconnectNotAnError) {
  THLSock sock;
  int connects = 0, disconnects = 0;
  sock.OnConnect = [&](THLSock*) { ++connects; };
  sock.OnDisconnect = [&](THLSock* Sender) {
    ++disconnects;
    EXPECT_FALSE(Sender->Connected());
  };
  ASSERT_TRUE(ConnectTo(sock, Server));
  EXPECT_EQ(connects, 1);
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return disconnects > 0; }));
  Settle();
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(sock.Active());
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, ReopeningFromTheDisconnectHandler) {
  THLSock sock;
  int connects = 0, disconnects = 0;
  sock.OnConnect = [&](THLSock*) { ++connects; };
  sock.OnDisconnect = [&](THLSock* Sender) {
    ++disconnects;
    Sender->Open();
  };
  ASSERT_TRUE(ConnectTo(sock, Server));
  Server.DropClient();
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return connects == 2 && sock.Connected(); }));
  EXPECT_EQ(disconnects, 1);
  sock.OnDisconnect = nullptr;
  TLineLog log(sock);
  Server.Send("AGAIN\r\n");
  ASSERT_TRUE(WaitFor([&] { return !log.Lines.empty(); }));
  EXPECT_EQ(log.Lines, Strings{"AGAIN"});
}

TEST_F(LoopbackTest, CloseFromTheConnectHandler) {
  THLSock sock;
  int connects = 0, disconnects = 0;
  sock.OnConnect = [&](THLSock* Sender) {
    if (++connects == 1) Sender->Close();
  };
  sock.OnDisconnect = [&](THLSock*) { ++disconnects; };
  sock.SetHost("127.0.0.1");
  sock.SetPort(Server.Port());
  sock.Open();
  ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
  EXPECT_FALSE(sock.Active());
  sock.Open();
  ASSERT_TRUE(WaitFor([&] { return connects == 2 && sock.Connected(); }));
  Settle();
  EXPECT_EQ(disconnects, 1);
}

TEST(SocketErrors, Texts) {
  EXPECT_EQ(THLSock::SocketErrorText(10061), "Asynchronous socket error 10061: Connection refused");
  EXPECT_EQ(THLSock::SocketErrorText(11001), "Asynchronous socket error 11001: Host not found");
  EXPECT_EQ(THLSock::SocketErrorText(10060),
            "Asynchronous socket error 10060: Connection timed out");
  EXPECT_EQ(THLSock::SocketErrorText(10054),
            "Asynchronous socket error 10054: Connection reset by peer");
  EXPECT_EQ(THLSock::SocketErrorText(12345), "Asynchronous socket error 12345");
}

TEST(SocketErrors, FailedAttemptsAreReportedOnce) {
  // A port on which nobody listens: taken, then given back.
  quint16 freePort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    freePort = probe.serverPort();
  }
  // Each text names the daemon after the reason.
  const struct {
    std::string Host;
    int Port;
    std::string Error;
  } cases[] = {
      {"127.0.0.1", freePort, "Asynchronous socket error 10061: Connection refused"},
      {"no-such-host.invalid", 27015, "Asynchronous socket error 11001: Host not found"},
      {"127.0.0.1", 0, "Asynchronous socket error 10049: Cannot assign requested address"},
      {"127.0.0.1", 70000, "Asynchronous socket error 10049: Cannot assign requested address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host + ":" + std::to_string(c.Port));
    TErrorLog log;
    THLSock sock;
    int notifications = 0;
    sock.OnConnect = sock.OnDisconnect = [&](THLSock*) { ++notifications; };
    sock.SetHost(c.Host);
    sock.SetPort(c.Port);
    sock.Open();
    EXPECT_TRUE(log.Errors.empty());  // never from inside Open()
    ASSERT_TRUE(WaitFor([&] { return !log.Errors.empty() && !sock.Active(); }, 30000));
    Settle();
    EXPECT_EQ(log.Errors,
              Strings{c.Error + " (host " + c.Host + ", port " + std::to_string(c.Port) + ")"});
    EXPECT_EQ(notifications, 0);
  }
}

// Lines longer than the longest allowed are dropped up to their line end, in whatever reads
// they come, and told once; the buffer never holds more than one longest line and its break.
TEST(LineCutting, TooLongLinesAreDropped) {
  constexpr std::size_t max = THLSock::MaxLineLength;
  const std::string longest(max, 'y');
  const std::string tooLong(max + 1, 'x');
  const auto inPieces = [](const std::string& text, std::size_t piece) {
    Strings reads;
    for (std::size_t from = 0; from < text.size(); from += piece)
      reads.push_back(text.substr(from, piece));
    return reads;
  };
  const struct {
    const char* Title;
    Strings Reads;
    Strings Lines;
    int Notices;
  } cases[] = {
      {"the longest line is kept", {longest + "\r\nA\r\n"}, {longest, "A"}, 0},
      {"one byte more is dropped with its line end", {tooLong + "\r\nA\r\n"}, {"A"}, 1},
      {"alone in a read, ended by CR, its LF in the next", {tooLong + "\r", "\nA\r\n"}, {"A"}, 1},
      {"two long lines are told once",
       {tooLong + "\r\nA\r\n" + tooLong + "\r\nB\r\n"},
       {"A", "B"},
       1},
      {"an unfinished long line in many reads",
       inPieces("A\r\n" + std::string(3 * max, 'z') + "\r\nB\r\n", 64 * 1024),
       {"A", "B"},
       1},
      {"dropped up to its LF when no CR comes",
       inPieces(std::string(2 * max, 'z') + "\nC\r\n", 100000),
       {"C"},
       1},
      {"a CR early in a line that grows without its LF",
       inPieces("D\r" + std::string(2 * max, 'z') + "\nE\r\n", 100000),
       {"E"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestSock sock;
    TLineLog log(sock);
    int notices = 0;
    sock.OnNotice = [&](THLSock*, const std::string& Msg) {
      ++notices;
      EXPECT_EQ(Msg, THLSock::LineDroppedText());
    };
    std::size_t mostHeld = 0;
    for (const std::string& read : c.Reads) {
      sock.Feed(read);
      mostHeld = std::max(mostHeld, sock.RecvBuffer.size());
    }
    EXPECT_TRUE(log.Lines == c.Lines) << log.Lines.size() << " lines";
    EXPECT_EQ(notices, c.Notices);
    EXPECT_LE(mostHeld, max + 2);
  }
  EXPECT_NE(THLSock::LineDroppedText().find("1048576 bytes"), std::string::npos);
}
