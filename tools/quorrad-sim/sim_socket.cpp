// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "sim_log.h"

namespace {

// Wraps plain non-blocking descriptors in Qt notifiers and signals. The listener accepts
// connections and hands each descriptor to OnAccept; a connection turns readable data into
// Received and queues output in FOut. Flush sends that queue and leaves the write notifier on only
// while something remains. Failures, Close and Abort end in Shut, which sets FFd to -1, the mark
// the other methods test. When descriptors run out, the listener's notifier is switched off until
// Resume, called from outside or by the retry timer, switches it on.
std::string PeerOf(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "an unknown peer";
  QHostAddress a(reinterpret_cast<const sockaddr*>(&ss));
  bool v4 = false;
  const quint32 ip4 = a.toIPv4Address(&v4);
  if (v4) a = QHostAddress(ip4);
  const quint16 port = ss.ss_family == AF_INET6
                           ? ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port)
                           : ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  return a.toString().toStdString() + ":" + std::to_string(port);
}

}  // namespace

// Owns the descriptor from here on. The peer's name is read now because the log may still ask for
// it after Shut has closed the descriptor.
TSimSocket::TSimSocket(int fd, QObject* parent) : QObject(parent), FFd(fd), FPeer(PeerOf(fd)) {
  // Flush sends until the kernel refuses more, so a blocking descriptor would hold up the whole
  // event loop there.
  fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK);
  FReadNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  FWriteNotifier = new QSocketNotifier(FFd, QSocketNotifier::Write, this);
  // An idle socket is almost always writable, so this notifier would fire without end while
  // nothing is queued.
  FWriteNotifier->setEnabled(false);
  connect(FReadNotifier, &QSocketNotifier::activated, this, &TSimSocket::CanRead);
  connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] {
    const qsizetype before = FOut.size();
    Flush();
    // Shut also empties FOut, which would look like progress; the check on FFd keeps Drained from
    // following Closed.
    if (FFd >= 0 && FOut.size() < before) emit Drained();
  });
}

// Closes without raising Closed, unlike Shut.
TSimSocket::~TSimSocket() {
  if (FFd >= 0) ::close(FFd);
}

void TSimSocket::SetLowDelay() {
  const int on = 1;
  setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

QHostAddress TSimSocket::LocalAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&ss));
}

void TSimSocket::CanRead() {
  char buf[16384];
  // One read per wake-up: the notifier fires again for the rest, and other connections get their
  // turn. A piece can end in the middle of a line.
  const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
  if (n > 0) {
    emit Received(QByteArray(buf, static_cast<qsizetype>(n)));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n == 0) {
    // A finished stream stays readable for good, so the notifier would spin. FFd stays open for
    // our own lines.
    FReadNotifier->setEnabled(false);
    emit PeerFinished();
    return;
  }
  Shut();
}

void TSimSocket::Write(const QByteArray& bytes) {
  if (!IsOpen()) return;
  FOut += bytes;
  Flush();
}

void TSimSocket::Flush() {
  if (FFd < 0) return;
  qsizetype sent = 0;
  while (sent < FOut.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the process.
    const ssize_t n = ::send(FFd, FOut.constData() + sent,
                             static_cast<std::size_t>(FOut.size() - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The console is gone. What it sent before it went is handed on first, as a read would
    // have found it: a console that closes with lines of ours unread resets the connection,
    // and a write that runs into the reset must not lose the last lines it sent.
    QByteArray left;
    char buf[16384];
    ssize_t got;
    while ((got = ::recv(FFd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      left.append(buf, static_cast<qsizetype>(got));
    if (!left.isEmpty()) emit Received(left);
    Shut();
    return;
  }
  // With 100 bytes queued and 60 taken, the last 40 stay in FOut and the write notifier is on
  // until they have gone.
  FOut.remove(0, sent);
  FWriteNotifier->setEnabled(!FOut.isEmpty());
  if (FOut.isEmpty() && FClosing) Shut();
}

// With an empty queue Flush shuts the socket before this returns; otherwise the write notifier
// finishes the job. Later calls to Write are ignored.
void TSimSocket::Close() {
  if (!IsOpen()) return;
  FClosing = true;
  Flush();
}

// Does not ask IsOpen, so it also cuts short a Close that is still waiting for its queue.
void TSimSocket::Abort() {
  FOut.clear();
  Shut();
}

TSimListener::TSimListener() {
  FRetry.setSingleShot(true);
  FRetry.setInterval(500);
  connect(&FRetry, &QTimer::timeout, this, &TSimListener::Resume);
}

TSimListener::~TSimListener() {
  if (FFd >= 0) ::close(FFd);
}

bool TSimListener::Listen(const QHostAddress& address, quint16 port, QString& error) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  // Anything not marked IPv6, QHostAddress::Any included, takes the IPv4 branch.
  const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    const Q_IPV6ADDR ip = address.toIPv6Address();
    std::memcpy(&a->sin6_addr, &ip, sizeof a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(address.toIPv4Address());
    len = sizeof *a;
  }
  FFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1, off = 0;
  if (FFd >= 0) setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Lets an IPv6 wildcard address take IPv4 consoles too; they arrive as mapped addresses, which
  // PeerOf turns back.
  if (FFd >= 0 && v6) setsockopt(FFd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      ::listen(FFd, 128) != 0) {
    // The text is made before close, which may overwrite errno.
    error = QString::fromLocal8Bit(std::strerror(errno));
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    return false;
  }
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TSimListener::CanAccept);
  return true;
}

QHostAddress TSimListener::Address() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&ss));
}

// Asks the kernel, so after listening on port 0 this gives the port it picked.
quint16 TSimListener::Port() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port)
                                  : ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
}

void TSimListener::CanAccept() {
  // A few at a time, so that a storm of connections does not hold up the clock.
  for (int i = 0; i < 64; ++i) {
    const int fd = ::accept4(FFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // These errors leave the connection in the queue, so the notifier would fire again at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) Pause();
      return;  // nothing waiting (EAGAIN), or nothing to be done about it
    }
    // Cleared only by a successful accept, not by Resume, so retries that fail again do not repeat
    // the log line in Pause.
    if (FPaused) {
      FPaused = false;
      SimLog("a file descriptor is free again: accepting connections");
    }
    if (OnAccept)
      OnAccept(fd);
    else
      ::close(fd);
  }
}

void TSimListener::Pause() {
  FNotifier->setEnabled(false);
  if (!FPaused) SimLog("out of file descriptors: new connections wait until one of ours is closed");
  FPaused = true;
  FRetry.start();
}

void TSimListener::Resume() {
  if (!FPaused || !FNotifier) return;
  FRetry.stop();
  FNotifier->setEnabled(true);
}

void TSimSocket::Shut() {
  if (FFd < 0) return;
  // Both notifiers go off before the close, since the kernel may give the same number to the next
  // connection.
  FReadNotifier->setEnabled(false);
  FWriteNotifier->setEnabled(false);
  ::shutdown(FFd, SHUT_RDWR);
  ::close(FFd);
  FFd = -1;
  FOut.clear();
  // Comes last, so that receivers find the socket already closed and its queue empty.
  emit Closed();
}
