// SPDX-License-Identifier: GPL-3.0-or-later
// TFlooder: a daemon that sends as fast as the connection takes, on a thread of its own (so
// that it goes on while the test or benchmark waits for a child process). It greets each
// console with an INIT granting administration, then sends one kind of line without end:
// distinct bad lines, player tables of twelve with one new name each, or TEXT lines. One
// console at a time; the next one is served once the previous one has gone. A rate may be
// given in lines a second; without one the connection alone sets the pace.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class TFlooder {
 public:
  enum TKind { BadLines, Tables, TextLines };

  explicit TFlooder(TKind kind, int perSecond = 0) : FKind(kind), FPerSecond(perSecond) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(FListen, 4) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TFlooder() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (FListen >= 0) ::close(FListen);
  }
  TFlooder(const TFlooder&) = delete;
  TFlooder& operator=(const TFlooder&) = delete;

  // 0 when the port could not be had.
  std::uint16_t Port() const { return FPort; }
  // Lines handed to the connections so far.
  std::int64_t Sent() const { return FSent; }

  static const char* Name(TKind kind) {
    return kind == BadLines ? "bad lines" : kind == Tables ? "tables with new names" : "text";
  }

 private:
  std::string Line(std::int64_t n) const {
    const std::string number = std::to_string(n);
    switch (FKind) {
      case BadLines:
        return "{type STATUS} {up bad" + number + "}\r\n";
      case Tables: {
        std::string names, pings, frags, times, ips, ids, wons;
        for (int p = 0; p < 12; ++p) {
          const std::string id = p < 11 ? std::to_string(p + 1) : std::to_string(100 + n);
          const bool sep = p > 0;
          names += (sep ? " {" : "{") + (p < 11 ? "Regular " + id : "Newcomer " + number) + "}";
          pings += (sep ? " " : "") + std::to_string(20 + p);
          frags += (sep ? " " : "") + std::to_string(p);
          times += sep ? " 1:00" : "1:00";
          ips += (sep ? " 10.0.0." : "10.0.0.") + std::to_string(p + 1) + ":27005";
          ids += (sep ? " " : "") + id;
          wons += (sep ? " " : "") + std::to_string(500000 + (p < 11 ? p : 1000 + n));
        }
        return "{type UPDATE} {up 1} {time 600} {data {{vote 0} {map c1a0} {users {" + names +
               "}} {pings {" + pings + "}} {frags {" + frags + "}} {times {" + times + "}} {ips {" +
               ips + "}} {userid {" + ids + "}} {wonid {" + wons + "}}}}\r\n";
      }
      case TextLines:
        return "{type TEXT} {data {L 01/03/2027 - 12:00:00: flood line " + number +
               " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}}\r\n";
    }
    return {};
  }

  // Writes all of it, waiting for room; false when the console has gone or the flood ends.
  bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (FStop) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Serve() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string batch =
          "{type INIT} {name Flooder} {ip 127.0.0.1} {port 27015} {up 1} {max 32} {auth 2}\r\n";
      const auto start = std::chrono::steady_clock::now();
      std::int64_t here = 0;
      for (bool open = true; open && !FStop;) {
        if (FPerSecond > 0) {
          std::this_thread::sleep_until(start +
                                        std::chrono::microseconds(here * 1000000 / FPerSecond));
          here += 256;
        }
        for (int i = 0; i < 256; ++i) batch += Line(FNext++);
        open = SendAll(fd, batch);
        if (open) FSent += 256;
        batch.clear();
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  TKind FKind;
  int FPerSecond;
  int FListen = -1;
  std::uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<std::int64_t> FSent{0};
  std::int64_t FNext = 0;
  std::thread FThread;
};
