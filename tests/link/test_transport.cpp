// SPDX-License-Identifier: GPL-3.0-or-later
// The line transport: the cutting rules on fed reads, then lines, nested loops, errors,
// closing and reconnecting over a real loopback connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "event_recorder.h"
#include "loopback_server.h"
#include "test_link.h"

using Strings = std::vector<std::string>;

namespace {

// Lines as THLSock hands them out.
struct TLineLog {
  explicit TLineLog(THLSock& sock) {
    sock.OnReceivedLine = [this](THLSock*, const std::string& line) { Lines.push_back(line); };
  }
  Strings Lines;
};

// Errors that reach the application's handler while the object lives.
struct TErrorLog {
  TErrorLog() {
    FPrevious = SetApplicationErrorHandler(
        [this](const std::string& message) { Errors.push_back(message); });
  }
  ~TErrorLog() { SetApplicationErrorHandler(FPrevious); }
  Strings Errors;
  TErrorHandler FPrevious;
};

// Lets every event posted so far run (queued reports and notifications).
void Settle() {
  bool done = false;
  QTimer::singleShot(0, [&done] { done = true; });
  WaitFor([&done] { return done; });
}

bool ConnectTo(THLSock& sock, TLoopbackServer& server, int connection = 1) {
  sock.SetHost("127.0.0.1");
  sock.SetPort(server.Port());
  sock.Open();
  return server.WaitForClient(connection) && WaitFor([&] { return sock.Connected(); });
}

// Sends bytes one at a time, each only after the client has read the one before.
template <class TLink>
bool Drip(TLoopbackServer& server, TTestLink<TLink>& sock, const std::string& bytes) {
  bool allRead = true;
  for (const char byte : bytes) {
    const int before = sock.Reads();
    server.Send(QByteArray(1, byte));
    if (!WaitFor([&] { return sock.Reads() > before; })) allRead = false;
  }
  return allRead;
}

// Runs a modal loop of its own, as a dialog does, until done holds (or 10 s have passed).
void RunModalUntil(const std::function<bool()>& done) {
  QEventLoop modal;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) modal.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &modal, &QEventLoop::quit);
  modal.exec();
}

}  // namespace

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

class LoopbackTest : public ::testing::Test {
 protected:
  TLoopbackServer Server;
  TErrorLog Errors;
};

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

TEST_F(LoopbackTest, DrippedLinesAreDecodedOnce) {
  TTestHlds hlds;
  TEventRecorder rec(hlds);
  ASSERT_TRUE(ConnectTo(hlds, Server));
  ASSERT_TRUE(Drip(Server, hlds, "{type STATUS} {up 1}\r\n{type INIT} {max 9}\r\n"));
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 2; }));
  EXPECT_EQ(rec.Names(), (Strings{"parse 3", "parse 1"}));
  EXPECT_EQ(hlds.Server.MaxUsers, 9);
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

TEST_F(LoopbackTest, NestedLoopDecodesLaterLinesCompletely) {
  THlds hlds;
  TEventRecorder rec(hlds);
  // The map dialog: a modal loop opened on the map list, during which an UPDATE arrives.
  hlds.OnMapList = [&](THlds*, const std::vector<std::string>&) {
    Server.Send("{type UPDATE} {data {{map c2a5} {users {a b}}}}\r\n");
    RunModalUntil([&] { return rec.Events().size() >= 2; });
  };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type MAPLIST} {data {c2a5 c3a1}}\r\n");
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 3; }));
  EXPECT_EQ(rec.Names(), (Strings{"parse 7", "parse 2", "parse 5"}));
  // The held-up MAPLIST event sees the record as the later line left it.
  EXPECT_EQ(rec.Events()[2].Server.MapName, "c2a5");
  EXPECT_EQ(rec.Events()[2].Server.UserCount, 2);
}

// A handler keeps the record of the first player table and runs a modal loop, in which the
// daemon sends tables with a join, a leave, changed frags and an unchanged repeat: its
// record keeps its own players throughout, and the daemon client ends with the last table.
TEST_F(LoopbackTest, AHandlersPlayersStayItsOwnWhileANestedLoopDecodesUpdates) {
  THlds hlds;
  const auto update = [](int time, const char* users, const char* frags) {
    return "{type UPDATE} {time " + std::to_string(time) + "} {data {{users {" + users +
           "}} {frags {" + frags + "}}}}\r\n";
  };
  const std::vector<TUserInfo> first{{"Red Fox", "", "3", "", "", "", ""},
                                     {"Owl", "", "1", "", "", "", ""}};
  std::vector<TUserInfo> kept, keptAfter, inner;
  int tables = 0;
  hlds.OnParseMsg = [&](THlds*, TMsgType kind, const TServer& record) {
    if (kind != mtUsers || ++tables != 1) {
      if (kind == mtUsers) inner = record.Users.Rows();
      return;
    }
    kept = record.Users.Rows();
    const TUserInfo* const rows = record.Users.Rows().data();
    Server.Send(QByteArray::fromStdString(
        update(2, "{Red Fox} Owl Kite", "3 1 0") + update(3, "Owl Kite", "1 0") +
        update(4, "Owl Kite", "7 0") + update(5, "Owl Kite", "7 0")));
    RunModalUntil([&] { return tables >= 5; });
    keptAfter = record.Users.Rows();
    EXPECT_EQ(record.Users.Rows().data(), rows);  // the very rows it was given
  };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send(QByteArray::fromStdString(update(1, "{Red Fox} Owl", "3 1")));
  ASSERT_TRUE(WaitFor([&] { return !keptAfter.empty(); }));
  EXPECT_EQ(kept, first);
  EXPECT_EQ(keptAfter, first);
  const std::vector<TUserInfo> last{{"Owl", "", "7", "", "", "", ""},
                                    {"Kite", "", "0", "", "", "", ""}};
  EXPECT_EQ(inner, last);
  EXPECT_EQ(hlds.Server.Users.Rows(), last);
  EXPECT_EQ(hlds.Server.UserCount, 2);
}

TEST_F(LoopbackTest, AFailingLineIsReportedOnceAndTheRestFollows) {
  THlds hlds;
  TEventRecorder rec(hlds);  // records errors as events, in order
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send(
      "{type INIT} {name First} {max x} {port 1}\r\n{type INIT} {max 3}\r\n{type STATUS} {up "
      "1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 3; }));
  Server.Send("{type STATUS} {up 0}\r\n");
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 4; }));
  EXPECT_EQ(rec.Names(),
            (Strings{"error 'x' is not a valid integer value", "parse 1", "parse 3", "parse 3"}));
  EXPECT_EQ(hlds.Server.ServerName, "First");
  EXPECT_EQ(hlds.Server.ServerPort, 0);
  EXPECT_EQ(hlds.Server.MaxUsers, 3);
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

// The error box of a failed line runs a modal loop of its own, in which the lines behind the
// failed one and those arriving meanwhile are decoded: each once, in order, and the fragment
// left behind is kept for the next read.
TEST_F(LoopbackTest, NestedLoopInsideTheErrorReport) {
  THlds hlds;
  Strings seen;
  hlds.OnParseMsg = [&](THlds*, TMsgType kind, const TServer& s) {
    seen.push_back("parse " + std::to_string(kind) + " max " + std::to_string(s.MaxUsers));
  };
  const TErrorHandler outer = SetApplicationErrorHandler([&](const std::string& message) {
    seen.push_back("error " + message);
    Server.Send("{type INIT} {max 3}\r\n{type INIT} {max 4}\r\n{type STA");
    RunModalUntil([&] { return hlds.RecvBuffer == "{type STA"; });
    seen.push_back("error closed");
  });
  const auto restore = qScopeGuard([&] { SetApplicationErrorHandler(outer); });
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type INIT} {max 1}\r\n{type INIT} {max x}\r\n{type INIT} {max 2}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !seen.empty() && seen.back() == "error closed"; }));
  Server.Send("TUS} {up 1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !seen.empty() && seen.back().starts_with("parse 3"); }));
  EXPECT_EQ(seen,
            (Strings{"parse 1 max 1", "error 'x' is not a valid integer value", "parse 1 max 2",
                     "parse 1 max 3", "parse 1 max 4", "error closed", "parse 3 max 4"}));
}

TEST_F(LoopbackTest, ManyLinesInArbitraryReads) {
  THlds hlds;
  Strings texts;
  hlds.OnText = [&](THlds*, const std::string& Msg, bool, bool) { texts.push_back(Msg); };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  QByteArray flood;
  Strings expected;
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("line " + std::to_string(i) + std::string(i % 97, '.'));
    flood += QByteArray::fromStdString("{type TEXT} {data {" + expected.back() + "}}\r\n");
  }
  // A line of the longest length allowed comes whole, in many reads.
  const std::string frame = "{type TEXT} {data {}}";
  expected.push_back(std::string(THLSock::MaxLineLength - frame.size(), 'x'));
  flood += QByteArray::fromStdString("{type TEXT} {data {" + expected.back() + "}}\r\n");
  Server.Send(flood);
  ASSERT_TRUE(WaitFor([&] { return texts.size() >= expected.size(); }, 30000));
  EXPECT_TRUE(texts == expected);
  EXPECT_TRUE(Errors.Errors.empty());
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
    // One piece of the connection may be cut after the bound was last looked at.
    EXPECT_LE(mostLines, THLSock::MaxPendingLines + THLSock::ReadPiece / (c.Width + 2) + 1);
    EXPECT_LE(mostBytes, THLSock::MaxPendingBytes + THLSock::ReadPiece);
    EXPECT_TRUE(Errors.Errors.empty());
    sock.Close();
  }
}

// The unfinished last line of a connection goes with it: glued in front of the next
// connection's first line it would hide that connection's INIT.
TEST_F(LoopbackTest, AFragmentDoesNotReachTheNextConnection) {
  THlds hlds;
  TEventRecorder rec(hlds);
  int disconnects = 0;
  hlds.OnDisconnect = [&](THLSock*) { ++disconnects; };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type STA");
  ASSERT_TRUE(WaitFor([&] { return hlds.RecvBuffer == "{type STA"; }));
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
  EXPECT_EQ(hlds.RecvBuffer, "");

  hlds.Open();
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return hlds.Connected(); }));
  Server.Send("{type INIT} {max 5}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !rec.Events().empty(); }));
  EXPECT_EQ(rec.Names(), Strings{"parse 1"});
  EXPECT_EQ(hlds.Server.MaxUsers, 5);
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

TEST_F(LoopbackTest, CloseRaisesTheDisconnectAtOnce) {
  THlds hlds;
  int disconnects = 0;
  hlds.OnDisconnect = [&](THLSock* Sender) {
    ++disconnects;
    Sender->Close();  // closing again from the handler does nothing more
  };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  hlds.Say("bye");  // sent before the connection goes
  hlds.Close();
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(hlds.Active());
  hlds.Close();
  ASSERT_TRUE(WaitFor([&] {
    return Server.Client() && Server.Client()->state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_EQ(Server.Received, QByteArray("say bye\n\r"));
  Settle();
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(Errors.Errors.empty());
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

TEST_F(LoopbackTest, ADestroyedClientRaisesNoDisconnect) {
  bool disconnected = false;
  auto sock = std::make_unique<THlds>();
  sock->OnDisconnect = [&](THLSock*) { disconnected = true; };
  ASSERT_TRUE(ConnectTo(*sock, Server));
  QPointer<QTcpSocket> peer = Server.Client();
  bool peerSawClose = false;
  QObject::connect(peer, &QTcpSocket::disconnected, [&] { peerSawClose = true; });
  sock.reset();
  ASSERT_TRUE(WaitFor([&] { return peerSawClose; }));
  Settle();
  EXPECT_FALSE(disconnected);
}

TEST_F(LoopbackTest, AddressCannotChangeWhileActive) {
  THlds hlds;
  hlds.SetHLServer("127.0.0.1");
  hlds.SetHLport(Server.Port());
  hlds.Open();
  ASSERT_TRUE(hlds.Active());
  // The same values again are no change.
  EXPECT_NO_THROW(hlds.SetHLServer("127.0.0.1"));
  EXPECT_NO_THROW(hlds.SetHLport(Server.Port()));
  const auto refused = [](const std::function<void()>& write) {
    try {
      write();
    } catch (const EBrindlecastError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(refused([&] { hlds.SetHLServer("localhost"); }),
            "Can't change value while socket is active");
  EXPECT_EQ(hlds.HLServer(), "localhost");
  EXPECT_EQ(hlds.Host(), "127.0.0.1");
  EXPECT_EQ(refused([&] { hlds.SetHLport(1); }), "Can't change value while socket is active");
  EXPECT_EQ(hlds.HLport(), 1);
  EXPECT_EQ(hlds.Port(), Server.Port());
  hlds.Close();
  hlds.SetHLServer("localhost");
  EXPECT_EQ(hlds.Host(), "localhost");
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

// Over a real connection: a daemon sending lines of several MiB gets them dropped, the
// console is told once per connection, and the lines behind them are decoded.
TEST_F(LoopbackTest, ATooLongLineIsToldOncePerConnection) {
  constexpr std::size_t max = THLSock::MaxLineLength;
  TTestHlds hlds;
  TEventRecorder rec(hlds);
  Strings notices;
  hlds.OnNotice = [&](THLSock*, const std::string& Msg) { notices.push_back(Msg); };
  int disconnects = 0;
  hlds.OnDisconnect = [&](THLSock*) { ++disconnects; };
  std::size_t mostHeld = 0;
  // After the transport's own handler: sees the buffer as each read left it.
  hlds.OnAfterRead = [&] { mostHeld = std::max(mostHeld, hlds.RecvBuffer.size()); };
  const QByteArray huge =
      QByteArray::fromStdString("{type TEXT} {data {" + std::string(3 * max, 'x') + "}}");
  for (int connection = 1; connection <= 2; ++connection) {
    SCOPED_TRACE(connection);
    if (connection == 1) {
      ASSERT_TRUE(ConnectTo(hlds, Server));
    } else {
      hlds.Open();
      ASSERT_TRUE(Server.WaitForClient(2));
      ASSERT_TRUE(WaitFor([&] { return hlds.Connected(); }));
    }
    Server.Send(huge + "\r\n" + huge + "\r\n{type INIT} {max " + QByteArray::number(connection) +
                "}\r\n");
    ASSERT_TRUE(WaitFor([&] { return hlds.Server.MaxUsers == connection; }, 30000));
    if (connection == 1) {
      Server.DropClient();
      ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
    }
  }
  EXPECT_EQ(notices, Strings(2, THLSock::LineDroppedText()));
  EXPECT_EQ(rec.Names(), (Strings{"parse 1", "parse 1"}));
  EXPECT_LE(mostHeld, max + 2);
  EXPECT_LE(hlds.LastLine.size(), max);
  EXPECT_TRUE(Errors.Errors.empty());
}

// Close ends a connection at once: the server text it sent that was read and not yet handed
// out comes as closed text before the disconnect, every line in order and once, and nothing
// of the connection follows its disconnect.
TEST_F(LoopbackTest, EveryLineReadBeforeACloseComesBeforeItsDisconnect) {
  THlds hlds;
  std::vector<int> texts;
  int parsedAfterClose = 0, closedTextsAfterEnd = 0, textsAfterEnd = 0;
  bool closing = false, ended = false;
  std::size_t live = 0;
  hlds.OnText = [&](THlds*, const std::string& Msg, bool, bool) {
    texts.push_back(std::stoi(Msg.substr(5)));
    if (ended) ++textsAfterEnd;
    QThread::usleep(50);
  };
  hlds.OnParseMsg = [&](THlds*, TMsgType, const TServer&) {
    if (closing) ++parsedAfterClose;
  };
  Strings sb;
  hlds.OnClosedText = [&](THlds*, const std::string& Msg, bool Log, bool Sb) {
    if (ended) ++closedTextsAfterEnd;
    if (Sb) {
      sb.push_back(Msg);
      return;
    }
    EXPECT_TRUE(Log);
    texts.push_back(std::stoi(Msg.substr(5)));
  };
  hlds.OnDisconnect = [&](THLSock*) { ended = true; };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  constexpr int count = 20000;
  QByteArray burst;
  for (int i = 0; i < count; ++i)
    burst += "{type TEXT} {data {line " + QByteArray::number(i) + "}}\r\n";
  // Lines of other kinds in the rest of the burst raise nothing; an SB line is text.
  burst += "{type UPDATE} {data {map c1a0} {player}}\r\n{type STATUS} {up x}\r\n";
  burst += "{type SB} {data {{sb 1} {tx {last}}}}\r\n";
  Server.Send(burst);
  // Every line read and cut, most of them still to be handed out.
  ASSERT_TRUE(WaitFor([&] { return texts.size() + hlds.PendingLineCount() == count + 3; }, 30000));
  live = texts.size();
  closing = true;
  hlds.Close();
  EXPECT_TRUE(ended);
  EXPECT_EQ(hlds.PendingLineCount(), 0u);
  for (int turn = 0; turn < 20; ++turn) Settle();
  EXPECT_LT(live, static_cast<std::size_t>(count)) << "the burst was handed out before the Close";
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(texts[i], i);
  EXPECT_EQ(sb, Strings{"last"});
  EXPECT_EQ(parsedAfterClose, 0);
  EXPECT_EQ(textsAfterEnd + closedTextsAfterEnd, 0);
  EXPECT_NE(hlds.Server.MapName, "c1a0");
  EXPECT_TRUE(Errors.Errors.empty());
}

// A line whose handler runs a modal loop in which the connection is closed: the rest of that
// line and the lines behind it raise nothing after the disconnect.
TEST_F(LoopbackTest, ALineHeldUpInAModalLoopEndsWithItsConnection) {
  THlds hlds;
  Strings seen;
  hlds.OnParseMsg = [&](THlds*, TMsgType kind, const TServer&) {
    seen.push_back("parse " + std::to_string(kind));
  };
  hlds.OnMapList = [&](THlds*, const std::vector<std::string>&) {
    seen.push_back("maps");
    // The map dialog is open when the connection is closed.
    QTimer::singleShot(0, &hlds, [&] { hlds.Close(); });
    RunModalUntil([&] { return !hlds.Active(); });
  };
  hlds.OnDisconnect = [&](THLSock*) { seen.push_back("end"); };
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type MAPLIST} {data {c1a0 c2a5}} {max 3}\r\n{type STATUS} {up 1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !seen.empty() && seen.back() == "end"; }));
  for (int turn = 0; turn < 5; ++turn) Settle();
  EXPECT_EQ(seen, (Strings{"maps", "end"}));
  EXPECT_EQ(hlds.Server.MaxUsers, 0);
}

// A daemon sending bad lines without end: one error box at a time, the lines behind it
// decoded, and the errors that came while it was open shown with their count once it closed.
TEST_F(LoopbackTest, OneErrorBoxAtATime) {
  THlds hlds;
  std::vector<int> maxes;
  hlds.OnParseMsg = [&](THlds*, TMsgType kind, const TServer& s) {
    if (kind == mtInit) maxes.push_back(s.MaxUsers);
  };
  int open = 0, mostOpen = 0;
  Strings shown;
  const TErrorHandler outer = SetApplicationErrorHandler([&](const std::string& message) {
    mostOpen = std::max(mostOpen, ++open);
    shown.push_back(message);
    if (shown.size() == 1) {
      // While the first box is open: bad lines, each with another number, among good ones.
      QByteArray more;
      for (int i = 2; i <= 40; ++i)
        more += "{type STATUS} {up x" + QByteArray::number(i) + "}\r\n{type INIT} {max " +
                QByteArray::number(i) + "}\r\n";
      Server.Send(more);
      RunModalUntil([&] { return !maxes.empty() && maxes.back() == 40; });
    }
    --open;
  });
  const auto restore = qScopeGuard([&] { SetApplicationErrorHandler(outer); });
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type STATUS} {up x1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return shown.size() >= 2; }));
  Settle();
  EXPECT_EQ(mostOpen, 1);
  EXPECT_EQ(shown, (Strings{"'x1' is not a valid integer value",
                            "'x40' is not a valid integer value\n... and 38 more errors of the "
                            "same kind"}));
  EXPECT_EQ(maxes.size(), 39u);
  // With the box closed, the next bad line opens a box again.
  Server.Send("{type STATUS} {up x41}\r\n");
  ASSERT_TRUE(WaitFor([&] { return shown.size() >= 3; }));
  EXPECT_EQ(shown.back(), "'x41' is not a valid integer value");
}

// A send that the connection did not take (the peer reset it with lines still waiting to go
// out) names the call; the daemon follows the reason.
TEST_F(LoopbackTest, AFailedSendNamesTheCall) {
  THlds hlds;
  ASSERT_TRUE(ConnectTo(hlds, Server));
  QTcpSocket* peer = Server.Client();
  // The peer takes nothing in, so that what the console sends piles up on its side.
  peer->setReadBufferSize(1);
  hlds.SendLine(std::string(32 << 20, 'x'));
  // A reset rather than an orderly close.
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset),
            0);
  peer->abort();
  ASSERT_TRUE(WaitFor([&] { return !Errors.Errors.empty() && !hlds.Active(); }));
  Settle();
  EXPECT_EQ(Errors.Errors,
            Strings{"Windows socket error: Connection reset by peer (10054), on API 'send' (host "
                    "127.0.0.1, port " +
                    std::to_string(Server.Port()) + ")"});
  EXPECT_EQ(THLSock::FailedCallText(10054, "send"),
            "Windows socket error: Connection reset by peer (10054), on API 'send'");
}
