#include "sim_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

TSimSocket::TSimSocket(int fd, QObject* parent) : QObject(parent), FFd(fd) {
  fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK);
  FReadNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  FWriteNotifier = new QSocketNotifier(FFd, QSocketNotifier::Write, this);
  FWriteNotifier->setEnabled(false);
  connect(FReadNotifier, &QSocketNotifier::activated, this, &TSimSocket::CanRead);
  connect(FWriteNotifier, &QSocketNotifier::activated, this, &TSimSocket::Flush);
}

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
  const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
  if (n > 0) {
    emit Received(QByteArray(buf, static_cast<qsizetype>(n)));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n == 0) {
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
    const ssize_t n = ::send(FFd, FOut.constData() + sent,
                             static_cast<std::size_t>(FOut.size() - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Shut();  // the console is gone
    return;
  }
  FOut.remove(0, sent);
  FWriteNotifier->setEnabled(!FOut.isEmpty());
  if (FOut.isEmpty() && FClosing) Shut();
}

void TSimSocket::Close() {
  if (!IsOpen()) return;
  FClosing = true;
  Flush();
}

void TSimSocket::Abort() {
  FOut.clear();
  Shut();
}

void TSimListener::incomingConnection(qintptr fd) {
  if (OnAccept)
    OnAccept(static_cast<int>(fd));
  else
    ::close(static_cast<int>(fd));
}

void TSimSocket::Shut() {
  if (FFd < 0) return;
  FReadNotifier->setEnabled(false);
  FWriteNotifier->setEnabled(false);
  ::shutdown(FFd, SHUT_RDWR);
  ::close(FFd);
  FFd = -1;
  FOut.clear();
  emit Closed();
}
