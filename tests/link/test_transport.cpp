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
  explicit TLineLog(THLSock& Sock) {
    Sock.OnReceivedLine = [this](THLSock*, const std::string& Line) { Lines.push_back(Line); };
  }
  Strings Lines;
};

// Errors that reach the application's handler while the object lives.
struct TErrorLog {
  TErrorLog() {
    FPrevious = SetApplicationErrorHandler(
        [this](const std::string& Message) { Errors.push_back(Message); });
  }
  ~TErrorLog() { SetApplicationErrorHandler(FPrevious); }
  Strings Errors;
  TErrorHandler FPrevious;
};

// Lets every event posted so far run (queued reports and notifications).
void Settle() {
  bool Done = false;
  QTimer::singleShot(0, [&Done] { Done = true; });
  WaitFor([&Done] { return Done; });
}

bool ConnectTo(THLSock& Sock, TLoopbackServer& Server, int Connection = 1) {
  Sock.SetHost("127.0.0.1");
  Sock.SetPort(Server.Port());
  Sock.Open();
  return Server.WaitForClient(Connection) && WaitFor([&] { return Sock.Connected(); });
}

// Sends Bytes one at a time, each only after the client has read the one before.
template <class TLink>
bool Drip(TLoopbackServer& Server, TTestLink<TLink>& Sock, const std::string& Bytes) {
  bool AllRead = true;
  for (const char Byte : Bytes) {
    const int Before = Sock.Reads();
    Server.Send(QByteArray(1, Byte));
    if (!WaitFor([&] { return Sock.Reads() > Before; })) AllRead = false;
  }
  return AllRead;
}

// Runs a modal loop of its own, as a dialog does, until Done holds (or 10 s have passed).
void RunModalUntil(const std::function<bool()>& Done) {
  QEventLoop Modal;
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    if (Done()) Modal.quit();
  });
  Poll.start(5);
  QTimer::singleShot(10000, &Modal, &QEventLoop::quit);
  Modal.exec();
}

}  // namespace

TEST(LineCutting, ReadsGiveLines) {
  const struct {
    const char* Title;
    Strings Reads;
    Strings Lines;
    std::string Left;
  } Cases[] = {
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
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    TTestSock Sock;
    TLineLog Log(Sock);
    for (const std::string& Read : C.Reads) Sock.Feed(Read);
    EXPECT_EQ(Log.Lines, C.Lines);
    EXPECT_EQ(Sock.RecvBuffer, C.Left);
  }
}

TEST(LineCutting, WithoutHandlerLinesAreDropped) {
  TTestSock Sock;
  Sock.Feed("A\r\nB\r\nC");
  EXPECT_EQ(Sock.RecvBuffer, "C");
}

TEST(LineCutting, ABufferChangedFromOutsideIsSearchedAgain) {
  TTestSock Sock;
  TLineLog Log(Sock);
  Sock.Feed("AB\nC");
  Sock.RecvBuffer.clear();
  Sock.Feed("D\r\nE");
  EXPECT_EQ(Log.Lines, Strings{"D"});
  EXPECT_EQ(Sock.RecvBuffer, "E");
  Sock.RecvBuffer = "X\r";
  Sock.Feed("\nY\r\nZ");
  EXPECT_EQ(Log.Lines, (Strings{"D", "X", "Y"}));
}

class LoopbackTest : public ::testing::Test {
 protected:
  TLoopbackServer Server;
  TErrorLog Errors;
};

TEST_F(LoopbackTest, LinesOverTheConnection) {
  THLSock Sock;
  TLineLog Log(Sock);
  ASSERT_TRUE(ConnectTo(Sock, Server));

  Server.Send("STATUS\r\nUPDATE\r\nTEXT\r\n");
  ASSERT_TRUE(WaitFor([&] { return Log.Lines.size() >= 3; }));
  EXPECT_EQ(Log.Lines, (Strings{"STATUS", "UPDATE", "TEXT"}));

  Server.Send("INIT\r\nUP");
  ASSERT_TRUE(WaitFor([&] { return Sock.RecvBuffer == "UP"; }));
  Server.Send("DATE\r\n");
  ASSERT_TRUE(WaitFor([&] { return Log.Lines.size() >= 5; }));
  EXPECT_EQ(Log.Lines, (Strings{"STATUS", "UPDATE", "TEXT", "INIT", "UPDATE"}));

  // Lines ended by LF alone wait for a CR.
  Server.Send("INIT\nSB\n");
  ASSERT_TRUE(WaitFor([&] { return Sock.RecvBuffer == "INIT\nSB\n"; }));
  EXPECT_EQ(Log.Lines.size(), 5u);
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, ALineDrippedByteByByte) {
  TTestSock Sock;
  TLineLog Log(Sock);
  ASSERT_TRUE(ConnectTo(Sock, Server));
  ASSERT_TRUE(Drip(Server, Sock, "{type STATUS}\r\n"));
  // The CR ends the line on its own; the LF behind it comes as a read of its own.
  ASSERT_TRUE(WaitFor([&] { return Log.Lines.size() >= 2; }));
  EXPECT_EQ(Log.Lines, (Strings{"{type STATUS}", ""}));
  EXPECT_EQ(Sock.RecvBuffer, "");
}

TEST_F(LoopbackTest, DrippedLinesAreDecodedOnce) {
  TTestHlds Hlds;
  TEventRecorder Rec(Hlds);
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  ASSERT_TRUE(Drip(Server, Hlds, "{type STATUS} {up 1}\r\n{type INIT} {max 9}\r\n"));
  ASSERT_TRUE(WaitFor([&] { return Rec.Events().size() >= 2; }));
  EXPECT_EQ(Rec.Names(), (Strings{"parse 3", "parse 1"}));
  EXPECT_EQ(Hlds.Server.MaxUsers, 9);
}

// A handler opens a modal loop while more lines arrive: each line is delivered once, in order,
// and the fragment left behind by the nested delivery is kept.
TEST_F(LoopbackTest, NestedLoopInsideAHandler) {
  THLSock Sock;
  Strings Lines;
  Sock.OnReceivedLine = [&](THLSock*, const std::string& Line) {
    Lines.push_back(Line);
    if (Line != "A") return;
    Server.Send("C\r\nD\r\nPART");
    RunModalUntil([&] { return Sock.RecvBuffer == "PART"; });
    Lines.push_back("A done");
  };
  ASSERT_TRUE(ConnectTo(Sock, Server));
  Server.Send("A\r\nB\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Lines.empty() && Lines.back() == "A done"; }));
  Server.Send("IAL\r\nE\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Lines.empty() && Lines.back() == "E"; }));
  EXPECT_EQ(Lines, (Strings{"A", "B", "C", "D", "A done", "PARTIAL", "E"}));
  EXPECT_EQ(Sock.RecvBuffer, "");
}

TEST_F(LoopbackTest, NestedLoopDecodesLaterLinesCompletely) {
  THlds Hlds;
  TEventRecorder Rec(Hlds);
  // The map dialog: a modal loop opened on the map list, during which an UPDATE arrives.
  Hlds.OnMapList = [&](THlds*, const std::vector<std::string>&) {
    Server.Send("{type UPDATE} {data {{map c2a5} {users {a b}}}}\r\n");
    RunModalUntil([&] { return Rec.Events().size() >= 2; });
  };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send("{type MAPLIST} {data {c2a5 c3a1}}\r\n");
  ASSERT_TRUE(WaitFor([&] { return Rec.Events().size() >= 3; }));
  EXPECT_EQ(Rec.Names(), (Strings{"parse 7", "parse 2", "parse 5"}));
  // The held-up MAPLIST event sees the record as the later line left it.
  EXPECT_EQ(Rec.Events()[2].Server.MapName, "c2a5");
  EXPECT_EQ(Rec.Events()[2].Server.UserCount, 2);
}

// A handler keeps the record of the first player table and runs a modal loop, in which the
// daemon sends tables with a join, a leave, changed frags and an unchanged repeat: its
// record keeps its own players throughout, and the daemon client ends with the last table.
TEST_F(LoopbackTest, AHandlersPlayersStayItsOwnWhileANestedLoopDecodesUpdates) {
  THlds Hlds;
  const auto Update = [](int Time, const char* Users, const char* Frags) {
    return "{type UPDATE} {time " + std::to_string(Time) + "} {data {{users {" + Users +
           "}} {frags {" + Frags + "}}}}\r\n";
  };
  const std::vector<TUserInfo> First{{"Red Fox", "", "3", "", "", "", ""},
                                     {"Owl", "", "1", "", "", "", ""}};
  std::vector<TUserInfo> Kept, KeptAfter, Inner;
  int Tables = 0;
  Hlds.OnParseMsg = [&](THlds*, TMsgType Kind, TServer Record) {
    if (Kind != mtUsers || ++Tables != 1) {
      if (Kind == mtUsers) Inner = Record.Users.Rows();
      return;
    }
    Kept = Record.Users.Rows();
    const TUserInfo* const Rows = Record.Users.Rows().data();
    Server.Send(QByteArray::fromStdString(
        Update(2, "{Red Fox} Owl Kite", "3 1 0") + Update(3, "Owl Kite", "1 0") +
        Update(4, "Owl Kite", "7 0") + Update(5, "Owl Kite", "7 0")));
    RunModalUntil([&] { return Tables >= 5; });
    KeptAfter = Record.Users.Rows();
    EXPECT_EQ(Record.Users.Rows().data(), Rows);  // the very rows it was given
  };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send(QByteArray::fromStdString(Update(1, "{Red Fox} Owl", "3 1")));
  ASSERT_TRUE(WaitFor([&] { return !KeptAfter.empty(); }));
  EXPECT_EQ(Kept, First);
  EXPECT_EQ(KeptAfter, First);
  const std::vector<TUserInfo> Last{{"Owl", "", "7", "", "", "", ""},
                                    {"Kite", "", "0", "", "", "", ""}};
  EXPECT_EQ(Inner, Last);
  EXPECT_EQ(Hlds.Server.Users.Rows(), Last);
  EXPECT_EQ(Hlds.Server.UserCount, 2);
}

TEST_F(LoopbackTest, AFailingLineIsReportedOnceAndTheRestFollows) {
  THlds Hlds;
  TEventRecorder Rec(Hlds);  // records errors as events, in order
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send(
      "{type INIT} {name First} {max x} {port 1}\r\n{type INIT} {max 3}\r\n{type STATUS} {up "
      "1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return Rec.Events().size() >= 3; }));
  Server.Send("{type STATUS} {up 0}\r\n");
  ASSERT_TRUE(WaitFor([&] { return Rec.Events().size() >= 4; }));
  EXPECT_EQ(Rec.Names(),
            (Strings{"error 'x' is not a valid integer value", "parse 1", "parse 3", "parse 3"}));
  EXPECT_EQ(Hlds.Server.ServerName, "First");
  EXPECT_EQ(Hlds.Server.ServerPort, 0);
  EXPECT_EQ(Hlds.Server.MaxUsers, 3);
}

// A handler's error ends only its line. The error handler may fail in turn (a message box that
// cannot be shown): that error too stays out of the event loop, and the lines go on.
TEST_F(LoopbackTest, AHandlerErrorOfTheTransportEndsOnlyItsLine) {
  for (const bool HandlerFails : {false, true}) {
    SCOPED_TRACE(HandlerFails ? "the error handler fails" : "the error handler reports");
    Strings Reported;
    const TErrorHandler Outer = SetApplicationErrorHandler([&](const std::string& Message) {
      Reported.push_back(Message);
      if (HandlerFails) throw std::runtime_error("no message box");
    });
    const auto Restore = qScopeGuard([&] { SetApplicationErrorHandler(Outer); });
    THLSock Sock;
    Strings Lines;
    Sock.OnReceivedLine = [&](THLSock*, const std::string& Line) {
      if (Line == "BAD") throw EBrindlecastError("bad line");
      Lines.push_back(Line);
    };
    ASSERT_TRUE(ConnectTo(Sock, Server, HandlerFails ? 2 : 1));
    Server.Send("A\r\nBAD\r\nC\r\n");
    bool Arrived = false;
    EXPECT_NO_THROW(Arrived = WaitFor([&] { return Lines.size() >= 2; }));
    EXPECT_TRUE(Arrived);
    EXPECT_EQ(Lines, (Strings{"A", "C"}));
    EXPECT_EQ(Reported, Strings{"bad line"});
    EXPECT_FALSE(RunGuarded([] { throw EConvertError("'x' is not a valid integer value"); }));
    EXPECT_EQ(Reported.size(), 2u);
  }
}

// The error box of a failed line runs a modal loop of its own, in which the lines behind the
// failed one and those arriving meanwhile are decoded: each once, in order, and the fragment
// left behind is kept for the next read.
TEST_F(LoopbackTest, NestedLoopInsideTheErrorReport) {
  THlds Hlds;
  Strings Seen;
  Hlds.OnParseMsg = [&](THlds*, TMsgType Kind, TServer S) {
    Seen.push_back("parse " + std::to_string(Kind) + " max " + std::to_string(S.MaxUsers));
  };
  const TErrorHandler Outer = SetApplicationErrorHandler([&](const std::string& Message) {
    Seen.push_back("error " + Message);
    Server.Send("{type INIT} {max 3}\r\n{type INIT} {max 4}\r\n{type STA");
    RunModalUntil([&] { return Hlds.RecvBuffer == "{type STA"; });
    Seen.push_back("error closed");
  });
  const auto Restore = qScopeGuard([&] { SetApplicationErrorHandler(Outer); });
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send("{type INIT} {max 1}\r\n{type INIT} {max x}\r\n{type INIT} {max 2}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Seen.empty() && Seen.back() == "error closed"; }));
  Server.Send("TUS} {up 1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Seen.empty() && Seen.back().starts_with("parse 3"); }));
  EXPECT_EQ(Seen,
            (Strings{"parse 1 max 1", "error 'x' is not a valid integer value", "parse 1 max 2",
                     "parse 1 max 3", "parse 1 max 4", "error closed", "parse 3 max 4"}));
}

TEST_F(LoopbackTest, ManyLinesInArbitraryReads) {
  THlds Hlds;
  Strings Texts;
  Hlds.OnText = [&](THlds*, const std::string& Msg, bool, bool) { Texts.push_back(Msg); };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  QByteArray Flood;
  Strings Expected;
  for (int I = 0; I < 20000; ++I) {
    Expected.push_back("line " + std::to_string(I) + std::string(I % 97, '.'));
    Flood += QByteArray::fromStdString("{type TEXT} {data {" + Expected.back() + "}}\r\n");
  }
  // A line of the longest length allowed comes whole, in many reads.
  const std::string Frame = "{type TEXT} {data {}}";
  Expected.push_back(std::string(THLSock::MaxLineLength - Frame.size(), 'x'));
  Flood += QByteArray::fromStdString("{type TEXT} {data {" + Expected.back() + "}}\r\n");
  Server.Send(Flood);
  ASSERT_TRUE(WaitFor([&] { return Texts.size() >= Expected.size(); }, 30000));
  EXPECT_TRUE(Texts == Expected);
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, ABurstLeavesTheLoopTurnsAndEndsBeforeTheDisconnect) {
  THLSock Sock;
  std::vector<int> Lines;
  int TicksDuringBurst = 0, LinesAtDisconnect = -1;
  constexpr int Count = 2000;  // small enough to arrive in one read
  Sock.OnReceivedLine = [&](THLSock*, const std::string& Line) {
    Lines.push_back(std::stoi(Line));
    // A handler with real work to do, so that handing the burst out takes a while.
    QThread::usleep(100);
  };
  Sock.OnDisconnect = [&](THLSock*) { LinesAtDisconnect = static_cast<int>(Lines.size()); };
  ASSERT_TRUE(ConnectTo(Sock, Server));
  QTimer Tick;
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    if (!Lines.empty() && Lines.size() < Count) ++TicksDuringBurst;
  });
  Tick.start(0);
  QByteArray Burst;
  for (int I = 0; I < Count; ++I) Burst += QByteArray::number(I) + "\r\n";
  Server.Send(Burst);
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return LinesAtDisconnect >= 0; }, 30000));
  // Every line, in order, once; all of them before the end of the connection is told.
  EXPECT_EQ(LinesAtDisconnect, Count);
  ASSERT_EQ(Lines.size(), static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) ASSERT_EQ(Lines[I], I);
  // The loop had turns while the burst was handed out.
  EXPECT_GT(TicksDuringBurst, 0);
  EXPECT_TRUE(Errors.Errors.empty());
}

// The unfinished last line of a connection goes with it: glued in front of the next
// connection's first line it would hide that connection's INIT.
TEST_F(LoopbackTest, AFragmentDoesNotReachTheNextConnection) {
  THlds Hlds;
  TEventRecorder Rec(Hlds);
  int Disconnects = 0;
  Hlds.OnDisconnect = [&](THLSock*) { ++Disconnects; };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send("{type STA");
  ASSERT_TRUE(WaitFor([&] { return Hlds.RecvBuffer == "{type STA"; }));
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return Disconnects == 1; }));
  EXPECT_EQ(Hlds.RecvBuffer, "");

  Hlds.Open();
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return Hlds.Connected(); }));
  Server.Send("{type INIT} {max 5}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Rec.Events().empty(); }));
  EXPECT_EQ(Rec.Names(), Strings{"parse 1"});
  EXPECT_EQ(Hlds.Server.MaxUsers, 5);
}

TEST_F(LoopbackTest, ThePeerClosingIsADisconnectNotAnError) {
  THLSock Sock;
  int Connects = 0, Disconnects = 0;
  Sock.OnConnect = [&](THLSock*) { ++Connects; };
  Sock.OnDisconnect = [&](THLSock* Sender) {
    ++Disconnects;
    EXPECT_FALSE(Sender->Connected());
  };
  ASSERT_TRUE(ConnectTo(Sock, Server));
  EXPECT_EQ(Connects, 1);
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return Disconnects > 0; }));
  Settle();
  EXPECT_EQ(Disconnects, 1);
  EXPECT_FALSE(Sock.Active());
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, ReopeningFromTheDisconnectHandler) {
  THLSock Sock;
  int Connects = 0, Disconnects = 0;
  Sock.OnConnect = [&](THLSock*) { ++Connects; };
  Sock.OnDisconnect = [&](THLSock* Sender) {
    ++Disconnects;
    Sender->Open();
  };
  ASSERT_TRUE(ConnectTo(Sock, Server));
  Server.DropClient();
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return Connects == 2 && Sock.Connected(); }));
  EXPECT_EQ(Disconnects, 1);
  Sock.OnDisconnect = nullptr;
  TLineLog Log(Sock);
  Server.Send("AGAIN\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Log.Lines.empty(); }));
  EXPECT_EQ(Log.Lines, Strings{"AGAIN"});
}

TEST_F(LoopbackTest, CloseRaisesTheDisconnectAtOnce) {
  THlds Hlds;
  int Disconnects = 0;
  Hlds.OnDisconnect = [&](THLSock* Sender) {
    ++Disconnects;
    Sender->Close();  // closing again from the handler does nothing more
  };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Hlds.Say("bye");  // sent before the connection goes
  Hlds.Close();
  EXPECT_EQ(Disconnects, 1);
  EXPECT_FALSE(Hlds.Active());
  Hlds.Close();
  ASSERT_TRUE(WaitFor([&] {
    return Server.Client() && Server.Client()->state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_EQ(Server.Received, QByteArray("say bye\n\r"));
  Settle();
  EXPECT_EQ(Disconnects, 1);
  EXPECT_TRUE(Errors.Errors.empty());
}

TEST_F(LoopbackTest, CloseFromTheConnectHandler) {
  THLSock Sock;
  int Connects = 0, Disconnects = 0;
  Sock.OnConnect = [&](THLSock* Sender) {
    if (++Connects == 1) Sender->Close();
  };
  Sock.OnDisconnect = [&](THLSock*) { ++Disconnects; };
  Sock.SetHost("127.0.0.1");
  Sock.SetPort(Server.Port());
  Sock.Open();
  ASSERT_TRUE(WaitFor([&] { return Disconnects == 1; }));
  EXPECT_FALSE(Sock.Active());
  Sock.Open();
  ASSERT_TRUE(WaitFor([&] { return Connects == 2 && Sock.Connected(); }));
  Settle();
  EXPECT_EQ(Disconnects, 1);
}

TEST_F(LoopbackTest, ADestroyedClientRaisesNoDisconnect) {
  bool Disconnected = false;
  auto Sock = std::make_unique<THlds>();
  Sock->OnDisconnect = [&](THLSock*) { Disconnected = true; };
  ASSERT_TRUE(ConnectTo(*Sock, Server));
  QPointer<QTcpSocket> Peer = Server.Client();
  bool PeerSawClose = false;
  QObject::connect(Peer, &QTcpSocket::disconnected, [&] { PeerSawClose = true; });
  Sock.reset();
  ASSERT_TRUE(WaitFor([&] { return PeerSawClose; }));
  Settle();
  EXPECT_FALSE(Disconnected);
}

TEST_F(LoopbackTest, AddressCannotChangeWhileActive) {
  THlds Hlds;
  Hlds.SetHLServer("127.0.0.1");
  Hlds.SetHLport(Server.Port());
  Hlds.Open();
  ASSERT_TRUE(Hlds.Active());
  // The same values again are no change.
  EXPECT_NO_THROW(Hlds.SetHLServer("127.0.0.1"));
  EXPECT_NO_THROW(Hlds.SetHLport(Server.Port()));
  const auto Refused = [](const std::function<void()>& Write) {
    try {
      Write();
    } catch (const EBrindlecastError& E) {
      return std::string(E.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(Refused([&] { Hlds.SetHLServer("localhost"); }),
            "Can't change value while socket is active");
  EXPECT_EQ(Hlds.HLServer(), "localhost");
  EXPECT_EQ(Hlds.Host(), "127.0.0.1");
  EXPECT_EQ(Refused([&] { Hlds.SetHLport(1); }), "Can't change value while socket is active");
  EXPECT_EQ(Hlds.HLport(), 1);
  EXPECT_EQ(Hlds.Port(), Server.Port());
  Hlds.Close();
  Hlds.SetHLServer("localhost");
  EXPECT_EQ(Hlds.Host(), "localhost");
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
  quint16 FreePort = 0;
  {
    QTcpServer Probe;
    ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost, 0));
    FreePort = Probe.serverPort();
  }
  // Each text names the daemon after the reason.
  const struct {
    std::string Host;
    int Port;
    std::string Error;
  } Cases[] = {
      {"127.0.0.1", FreePort, "Asynchronous socket error 10061: Connection refused"},
      {"no-such-host.invalid", 27015, "Asynchronous socket error 11001: Host not found"},
      {"127.0.0.1", 0, "Asynchronous socket error 10049: Cannot assign requested address"},
      {"127.0.0.1", 70000, "Asynchronous socket error 10049: Cannot assign requested address"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Host + ":" + std::to_string(C.Port));
    TErrorLog Log;
    THLSock Sock;
    int Notifications = 0;
    Sock.OnConnect = Sock.OnDisconnect = [&](THLSock*) { ++Notifications; };
    Sock.SetHost(C.Host);
    Sock.SetPort(C.Port);
    Sock.Open();
    EXPECT_TRUE(Log.Errors.empty());  // never from inside Open()
    ASSERT_TRUE(WaitFor([&] { return !Log.Errors.empty() && !Sock.Active(); }, 30000));
    Settle();
    EXPECT_EQ(Log.Errors,
              Strings{C.Error + " (host " + C.Host + ", port " + std::to_string(C.Port) + ")"});
    EXPECT_EQ(Notifications, 0);
  }
}

// Lines longer than the longest allowed are dropped up to their line end, in whatever reads
// they come, and told once; the buffer never holds more than one longest line and its break.
TEST(LineCutting, TooLongLinesAreDropped) {
  constexpr std::size_t Max = THLSock::MaxLineLength;
  const std::string Longest(Max, 'y');
  const std::string Long(Max + 1, 'x');
  const auto InPieces = [](const std::string& Text, std::size_t Piece) {
    Strings Reads;
    for (std::size_t From = 0; From < Text.size(); From += Piece)
      Reads.push_back(Text.substr(From, Piece));
    return Reads;
  };
  const struct {
    const char* Title;
    Strings Reads;
    Strings Lines;
    int Notices;
  } Cases[] = {
      {"the longest line is kept", {Longest + "\r\nA\r\n"}, {Longest, "A"}, 0},
      {"one byte more is dropped with its line end", {Long + "\r\nA\r\n"}, {"A"}, 1},
      {"alone in a read, ended by CR, its LF in the next", {Long + "\r", "\nA\r\n"}, {"A"}, 1},
      {"two long lines are told once", {Long + "\r\nA\r\n" + Long + "\r\nB\r\n"}, {"A", "B"}, 1},
      {"an unfinished long line in many reads",
       InPieces("A\r\n" + std::string(3 * Max, 'z') + "\r\nB\r\n", 64 * 1024),
       {"A", "B"},
       1},
      {"dropped up to its LF when no CR comes",
       InPieces(std::string(2 * Max, 'z') + "\nC\r\n", 100000),
       {"C"},
       1},
      {"a CR early in a line that grows without its LF",
       InPieces("D\r" + std::string(2 * Max, 'z') + "\nE\r\n", 100000),
       {"E"},
       1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    TTestSock Sock;
    TLineLog Log(Sock);
    int Notices = 0;
    Sock.OnNotice = [&](THLSock*, const std::string& Msg) {
      ++Notices;
      EXPECT_EQ(Msg, THLSock::LineDroppedText());
    };
    std::size_t MostHeld = 0;
    for (const std::string& Read : C.Reads) {
      Sock.Feed(Read);
      MostHeld = std::max(MostHeld, Sock.RecvBuffer.size());
    }
    EXPECT_TRUE(Log.Lines == C.Lines) << Log.Lines.size() << " lines";
    EXPECT_EQ(Notices, C.Notices);
    EXPECT_LE(MostHeld, Max + 2);
  }
  EXPECT_NE(THLSock::LineDroppedText().find("1048576 bytes"), std::string::npos);
}

// Over a real connection: a daemon sending lines of several MiB gets them dropped, the
// console is told once per connection, and the lines behind them are decoded.
TEST_F(LoopbackTest, ATooLongLineIsToldOncePerConnection) {
  constexpr std::size_t Max = THLSock::MaxLineLength;
  TTestHlds Hlds;
  TEventRecorder Rec(Hlds);
  Strings Notices;
  Hlds.OnNotice = [&](THLSock*, const std::string& Msg) { Notices.push_back(Msg); };
  int Disconnects = 0;
  Hlds.OnDisconnect = [&](THLSock*) { ++Disconnects; };
  std::size_t MostHeld = 0;
  // After the transport's own handler: sees the buffer as each read left it.
  Hlds.OnAfterRead = [&] { MostHeld = std::max(MostHeld, Hlds.RecvBuffer.size()); };
  const QByteArray Huge =
      QByteArray::fromStdString("{type TEXT} {data {" + std::string(3 * Max, 'x') + "}}");
  for (int Connection = 1; Connection <= 2; ++Connection) {
    SCOPED_TRACE(Connection);
    if (Connection == 1) {
      ASSERT_TRUE(ConnectTo(Hlds, Server));
    } else {
      Hlds.Open();
      ASSERT_TRUE(Server.WaitForClient(2));
      ASSERT_TRUE(WaitFor([&] { return Hlds.Connected(); }));
    }
    Server.Send(Huge + "\r\n" + Huge + "\r\n{type INIT} {max " + QByteArray::number(Connection) +
                "}\r\n");
    ASSERT_TRUE(WaitFor([&] { return Hlds.Server.MaxUsers == Connection; }, 30000));
    if (Connection == 1) {
      Server.DropClient();
      ASSERT_TRUE(WaitFor([&] { return Disconnects == 1; }));
    }
  }
  EXPECT_EQ(Notices, Strings(2, THLSock::LineDroppedText()));
  EXPECT_EQ(Rec.Names(), (Strings{"parse 1", "parse 1"}));
  EXPECT_LE(MostHeld, Max + 2);
  EXPECT_LE(Hlds.LastLine.size(), Max);
  EXPECT_TRUE(Errors.Errors.empty());
}

// Close ends a connection at once: the lines it sent that were not yet handed out are
// dropped, and nothing of it follows its disconnect.
TEST_F(LoopbackTest, NothingOfAClosedConnectionFollowsItsDisconnect) {
  THlds Hlds;
  int Texts = 0, TextsAfterEnd = 0;
  bool Ended = false;
  Hlds.OnText = [&](THlds*, const std::string&, bool, bool) {
    ++Texts;
    if (Ended) ++TextsAfterEnd;
    QThread::usleep(50);
  };
  Hlds.OnDisconnect = [&](THLSock*) { Ended = true; };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  QByteArray Burst;
  for (int I = 0; I < 20000; ++I)
    Burst += "{type TEXT} {data {line " + QByteArray::number(I) + "}}\r\n";
  Server.Send(Burst);
  ASSERT_TRUE(WaitFor([&] { return Texts > 0 && Hlds.PendingLineCount() > 0; }, 30000));
  Hlds.Close();
  EXPECT_TRUE(Ended);
  EXPECT_EQ(Hlds.PendingLineCount(), 0u);
  for (int Turn = 0; Turn < 20; ++Turn) Settle();
  EXPECT_EQ(TextsAfterEnd, 0);
  EXPECT_LT(Texts, 20000);
}

// A line whose handler runs a modal loop in which the connection is closed: the rest of that
// line and the lines behind it raise nothing after the disconnect.
TEST_F(LoopbackTest, ALineHeldUpInAModalLoopEndsWithItsConnection) {
  THlds Hlds;
  Strings Seen;
  Hlds.OnParseMsg = [&](THlds*, TMsgType Kind, TServer) {
    Seen.push_back("parse " + std::to_string(Kind));
  };
  Hlds.OnMapList = [&](THlds*, const std::vector<std::string>&) {
    Seen.push_back("maps");
    // The map dialog is open when the connection is closed.
    QTimer::singleShot(0, &Hlds, [&] { Hlds.Close(); });
    RunModalUntil([&] { return !Hlds.Active(); });
  };
  Hlds.OnDisconnect = [&](THLSock*) { Seen.push_back("end"); };
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send("{type MAPLIST} {data {c1a0 c2a5}} {max 3}\r\n{type STATUS} {up 1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !Seen.empty() && Seen.back() == "end"; }));
  for (int Turn = 0; Turn < 5; ++Turn) Settle();
  EXPECT_EQ(Seen, (Strings{"maps", "end"}));
  EXPECT_EQ(Hlds.Server.MaxUsers, 0);
}

// A daemon sending bad lines without end: one error box at a time, the lines behind it
// decoded, and the errors that came while it was open shown with their count once it closed.
TEST_F(LoopbackTest, OneErrorBoxAtATime) {
  THlds Hlds;
  std::vector<int> Maxes;
  Hlds.OnParseMsg = [&](THlds*, TMsgType Kind, TServer S) {
    if (Kind == mtInit) Maxes.push_back(S.MaxUsers);
  };
  int Open = 0, MostOpen = 0;
  Strings Shown;
  const TErrorHandler Outer = SetApplicationErrorHandler([&](const std::string& Message) {
    MostOpen = std::max(MostOpen, ++Open);
    Shown.push_back(Message);
    if (Shown.size() == 1) {
      // While the first box is open: bad lines, each with another number, among good ones.
      QByteArray More;
      for (int I = 2; I <= 40; ++I)
        More += "{type STATUS} {up x" + QByteArray::number(I) + "}\r\n{type INIT} {max " +
                QByteArray::number(I) + "}\r\n";
      Server.Send(More);
      RunModalUntil([&] { return !Maxes.empty() && Maxes.back() == 40; });
    }
    --Open;
  });
  const auto Restore = qScopeGuard([&] { SetApplicationErrorHandler(Outer); });
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  Server.Send("{type STATUS} {up x1}\r\n");
  ASSERT_TRUE(WaitFor([&] { return Shown.size() >= 2; }));
  Settle();
  EXPECT_EQ(MostOpen, 1);
  EXPECT_EQ(Shown, (Strings{"'x1' is not a valid integer value",
                            "'x40' is not a valid integer value\n... and 38 more errors of the "
                            "same kind"}));
  EXPECT_EQ(Maxes.size(), 39u);
  // With the box closed, the next bad line opens a box again.
  Server.Send("{type STATUS} {up x41}\r\n");
  ASSERT_TRUE(WaitFor([&] { return Shown.size() >= 3; }));
  EXPECT_EQ(Shown.back(), "'x41' is not a valid integer value");
}

// A send that the connection did not take (the peer reset it with lines still waiting to go
// out) names the call; the daemon follows the reason.
TEST_F(LoopbackTest, AFailedSendNamesTheCall) {
  THlds Hlds;
  ASSERT_TRUE(ConnectTo(Hlds, Server));
  QTcpSocket* Peer = Server.Client();
  // The peer takes nothing in, so that what the console sends piles up on its side.
  Peer->setReadBufferSize(1);
  Hlds.SendLine(std::string(32 << 20, 'x'));
  // A reset rather than an orderly close.
  const linger Reset{1, 0};
  ASSERT_EQ(::setsockopt(static_cast<int>(Peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &Reset,
                         sizeof Reset),
            0);
  Peer->abort();
  ASSERT_TRUE(WaitFor([&] { return !Errors.Errors.empty() && !Hlds.Active(); }));
  Settle();
  EXPECT_EQ(Errors.Errors,
            Strings{"Windows socket error: Connection reset by peer (10054), on API 'send' (host "
                    "127.0.0.1, port " +
                    std::to_string(Server.Port()) + ")"});
  EXPECT_EQ(THLSock::FailedCallText(10054, "send"),
            "Windows socket error: Connection reset by peer (10054), on API 'send'");
}
