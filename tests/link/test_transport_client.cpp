// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon client over its transport and a real loopback connection: lines decoded once and
// in order through nested loops and error boxes, fragments and closes, a destroyed client,
// and the address while a connection is active.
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
#include "transport_fixture.h"

TEST_F(LoopbackTest, DrippedLinesAreDecodedOnce) {
  TTestHlds hlds;
  TEventRecorder rec(hlds);
  ASSERT_TRUE(ConnectTo(hlds, Server));
  ASSERT_TRUE(Drip(Server, hlds, "{type STATUS} {up 1}\r\n{type INIT} {max 9}\r\n"));
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 2; }));
  EXPECT_EQ(rec.Names(), (Strings{"parse 3", "parse 1"}));
  EXPECT_EQ(hlds.Server.MaxUsers, 9);
}

TEST_F(LoopbackTest, NestedLoopDecodesLaterLinesCompletely) {
  THlds hlds;
  TEventRecorder rec(hlds);  // hears the map list first: it connected first
  // The map dialog: a modal loop opened on the map list, during which an UPDATE arrives.
  QObject::connect(&hlds, &THlds::MapListReceived, [&](const std::vector<std::string>&) {
    Server.Send("{type UPDATE} {data {{map c2a5} {users {a b}}}}\r\n");
    RunModalUntil([&] { return rec.Events().size() >= 3; });
  });
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type MAPLIST} {data {c2a5 c3a1}}\r\n");
  ASSERT_TRUE(WaitFor([&] { return rec.Events().size() >= 4; }));
  EXPECT_EQ(rec.Names(), (Strings{"maps c2a5|c3a1", "parse 7", "parse 2", "parse 5"}));
  // The held-up MAPLIST event sees the record as the later line left it.
  EXPECT_EQ(rec.Events()[3].Server.MapName, "c2a5");
  EXPECT_EQ(rec.Events()[3].Server.UserCount, 2);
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
  QObject::connect(&hlds, &THlds::MessageParsed, [&](TMsgType kind, const TServer& record) {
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
  });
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

// The error box of a failed line runs a modal loop of its own, in which the lines behind the
// failed one and those arriving meanwhile are decoded: each once, in order, and the fragment
// left behind is kept for the next read.
TEST_F(LoopbackTest, NestedLoopInsideTheErrorReport) {
  THlds hlds;
  Strings seen;
  QObject::connect(&hlds, &THlds::MessageParsed, [&](TMsgType kind, const TServer& s) {
    seen.push_back("parse " + std::to_string(kind) + " max " + std::to_string(s.MaxUsers));
  });
  const TErrorHandler outer = SetApplicationErrorHandler([&](const std::string& message) {
    seen.push_back("error " + message);
    Server.Send("{type INIT} {max 3}\r\n{type INIT} {max 4}\r\n{type STA");
    RunModalUntil([&] { return hlds.Transport().RecvBuffer == "{type STA"; });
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
  QObject::connect(&hlds, &THlds::TextReceived,
                   [&](const std::string& Msg, bool, bool) { texts.push_back(Msg); });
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

// The unfinished last line of a connection goes with it: glued in front of the next
// connection's first line it would hide that connection's INIT.
TEST_F(LoopbackTest, AFragmentDoesNotReachTheNextConnection) {
  THlds hlds;
  TEventRecorder rec(hlds);
  int disconnects = 0;
  QObject::connect(&hlds, &THlds::LinkDisconnected, [&] { ++disconnects; });
  ASSERT_TRUE(ConnectTo(hlds, Server));
  Server.Send("{type STA");
  ASSERT_TRUE(WaitFor([&] { return hlds.Transport().RecvBuffer == "{type STA"; }));
  Server.DropClient();
  ASSERT_TRUE(WaitFor([&] { return disconnects == 1; }));
  EXPECT_EQ(hlds.Transport().RecvBuffer, "");

  hlds.Open();
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return hlds.Connected(); }));
  Server.Send("{type INIT} {max 5}\r\n");
  ASSERT_TRUE(WaitFor([&] { return !rec.Events().empty(); }));
  EXPECT_EQ(rec.Names(), Strings{"parse 1"});
  EXPECT_EQ(hlds.Server.MaxUsers, 5);
}

TEST_F(LoopbackTest, CloseRaisesTheDisconnectAtOnce) {
  THlds hlds;
  int disconnects = 0;
  QObject::connect(&hlds, &THlds::LinkDisconnected, [&] {
    ++disconnects;
    hlds.Close();  // closing again from the handler does nothing more
  });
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

TEST_F(LoopbackTest, ADestroyedClientRaisesNoDisconnect) {
  bool disconnected = false;
  auto sock = std::make_unique<THlds>();
  QObject::connect(sock.get(), &THlds::LinkDisconnected, [&] { disconnected = true; });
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

// Over a real connection: a daemon sending lines of several MiB gets them dropped, the
// console is told once per connection, and the lines behind them are decoded.
TEST_F(LoopbackTest, ATooLongLineIsToldOncePerConnection) {
  constexpr std::size_t max = THLSock::MaxLineLength;
  TTestHlds hlds;
  TEventRecorder rec(hlds);
  Strings notices;
  QObject::connect(&hlds, &THlds::NoticeRaised,
                   [&](const std::string& Msg) { notices.push_back(Msg); });
  int disconnects = 0;
  QObject::connect(&hlds, &THlds::LinkDisconnected, [&] { ++disconnects; });
  std::size_t mostHeld = 0;
  // After the transport's own handler: sees the buffer as each read left it.
  hlds.OnAfterRead = [&] { mostHeld = std::max(mostHeld, hlds.Transport().RecvBuffer.size()); };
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
  QObject::connect(&hlds, &THlds::TextReceived, [&](const std::string& Msg, bool, bool) {
    texts.push_back(std::stoi(Msg.substr(5)));
    if (ended) ++textsAfterEnd;
    QThread::usleep(50);
  });
  QObject::connect(&hlds, &THlds::MessageParsed, [&](TMsgType, const TServer&) {
    if (closing) ++parsedAfterClose;
  });
  Strings sb;
  QObject::connect(&hlds, &THlds::ClosedTextReceived,
                   [&](const std::string& Msg, bool Log, bool Sb) {
                     if (ended) ++closedTextsAfterEnd;
                     if (Sb) {
                       sb.push_back(Msg);
                       return;
                     }
                     EXPECT_TRUE(Log);
                     texts.push_back(std::stoi(Msg.substr(5)));
                   });
  QObject::connect(&hlds, &THlds::LinkDisconnected, [&] { ended = true; });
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
  ASSERT_TRUE(WaitFor(
      [&] { return texts.size() + hlds.Transport().PendingLineCount() == count + 3; }, 30000));
  live = texts.size();
  closing = true;
  hlds.Close();
  EXPECT_TRUE(ended);
  EXPECT_EQ(hlds.Transport().PendingLineCount(), 0u);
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
  QObject::connect(&hlds, &THlds::MessageParsed, [&](TMsgType kind, const TServer&) {
    seen.push_back("parse " + std::to_string(kind));
  });
  QObject::connect(&hlds, &THlds::MapListReceived, [&](const std::vector<std::string>&) {
    seen.push_back("maps");
    // The map dialog is open when the connection is closed.
    QTimer::singleShot(0, &hlds, [&] { hlds.Close(); });
    RunModalUntil([&] { return !hlds.Active(); });
  });
  QObject::connect(&hlds, &THlds::LinkDisconnected, [&] { seen.push_back("end"); });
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
  QObject::connect(&hlds, &THlds::MessageParsed, [&](TMsgType kind, const TServer& s) {
    if (kind == mtInit) maxes.push_back(s.MaxUsers);
  });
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
