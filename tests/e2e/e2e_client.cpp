// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Runs a real client against a daemon and records what it raises as events, in order of arrival,
// for the tests to search. The constructor sets the handlers before it opens the connection, so
// that early events are not missed, and the access string goes out once the link is up. The
// handlers run only while the event loop turns, which the polling wait here sees to.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    // One last look, as cond may have come true since the loop tested it.
    if (deadline.hasExpired()) return cond();
    QEventLoop loop;
    // Ends the turn after about 5 ms even when no event comes, so that cond is asked again.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TRawConsole::TRawConsole() {
  QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { Got += Socket.readAll(); });
}

bool TRawConsole::Connect(quint16 port) {
  Socket.connectToHost("127.0.0.1", port);
  // True once TCP is connected, which can be before the daemon has accepted the connection.
  return WaitUntil([this] { return Socket.state() == QAbstractSocket::ConnectedState; });
}

TE2eClient::TE2eClient(quint16 port, const std::string& access) {
  // The handler is shared by the process, so the previous one is kept for the destructor to put
  // back.
  FPreviousHandler = SetApplicationErrorHandler([this](const std::string& message) {
    TE2eEvent e;
    e.Type = TE2eEvent::Error;
    e.Msg = message;
    Events.push_back(e);
  });
  QObject::connect(&Hlds, &THlds::MessageParsed, [this](TMsgType kind, const TServer& server) {
    TE2eEvent e;
    e.Kind = kind;
    // A copy, so the event keeps the record as it was at this moment.
    e.Server = server;
    Events.push_back(std::move(e));
  });
  QObject::connect(&Hlds, &THlds::TextReceived, [this](const std::string& msg, bool log, bool sb) {
    TE2eEvent e;
    e.Type = TE2eEvent::Text;
    e.Msg = msg;
    e.Log = log;
    e.Sb = sb;
    Events.push_back(std::move(e));
  });
  QObject::connect(&Hlds, &THlds::MapListReceived, [this](const std::vector<std::string>& maps) {
    TE2eEvent e;
    e.Type = TE2eEvent::Maps;
    e.MapList = maps;
    Events.push_back(std::move(e));
  });
  QObject::connect(&Hlds, &THlds::LinkConnected, [this] { Hlds.SendAuth(); });
  QObject::connect(&Hlds, &THlds::LinkDisconnected, [this] {
    TE2eEvent e;
    e.Type = TE2eEvent::Disconnect;
    Events.push_back(e);
  });
  Hlds.SetHLServer("127.0.0.1");
  Hlds.SetHLport(port);
  Hlds.HLAuth = access;
  Hlds.Open();
}

TE2eClient::~TE2eClient() {
  // Signals are cut first, so that Close() adds no event during teardown.
  Hlds.disconnect();
  Hlds.Close();
  SetApplicationErrorHandler(FPreviousHandler);
}

// The result points into Events, whose storage may move when an event is added: use it before the
// event loop turns again.
const TE2eEvent* TE2eClient::FirstParse(TMsgType kind, std::size_t mark) const {
  for (std::size_t i = mark; i < Events.size(); ++i)
    if (Events[i].Type == TE2eEvent::Parse && Events[i].Kind == kind) return &Events[i];
  return nullptr;
}

const TE2eEvent* TE2eClient::LastParse(TMsgType kind, std::size_t mark) const {
  // Counts one above the index, since an unsigned i cannot pass below zero. With 5 events and mark
  // 3 it looks at 4, then 3.
  for (std::size_t i = Events.size(); i > mark; --i)
    if (Events[i - 1].Type == TE2eEvent::Parse && Events[i - 1].Kind == kind) return &Events[i - 1];
  return nullptr;
}

std::vector<const TE2eEvent*> TE2eClient::Texts(std::size_t mark) const {
  std::vector<const TE2eEvent*> out;
  for (std::size_t i = mark; i < Events.size(); ++i)
    if (Events[i].Type == TE2eEvent::Text) out.push_back(&Events[i]);
  return out;
}

std::size_t TE2eClient::Count(TE2eEvent::TType type, std::size_t mark) const {
  std::size_t n = 0;
  for (std::size_t i = mark; i < Events.size(); ++i) n += Events[i].Type == type;
  return n;
}

std::size_t TE2eClient::CountParse(TMsgType kind, std::size_t mark) const {
  std::size_t n = 0;
  for (std::size_t i = mark; i < Events.size(); ++i)
    n += Events[i].Type == TE2eEvent::Parse && Events[i].Kind == kind;
  return n;
}

bool TE2eClient::WaitReady() {
  return WaitUntil([this] {
    const TE2eEvent* init = FirstParse(mtInit);
    // The subtraction turns the pointer back into an index, so a player table from before the INIT
    // does not count.
    return init && FirstParse(mtUsers, static_cast<std::size_t>(init - Events.data()));
  });
}

bool TE2eClient::StatsAnswered(std::size_t mark) const {
  for (const TE2eEvent* e : Texts(mark))
    if (e->Sb && e->Msg.rfind("CPU ", 0) == 0) return true;
  return false;
}
