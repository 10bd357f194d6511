#pragma once

// Servers on 127.0.0.1 that stop answering: one that takes connections and
// never says a word (it stalls the login), and one that logs every client in
// as a PostgreSQL server does (no password asked) and then never answers
// again, nor a request to cancel (it stalls every statement after the
// login). Neither needs a PostgreSQL server.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class StalledServer {
 public:
  enum class Stall { before_login, after_login };

#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kNone = INVALID_SOCKET;
  using Size = int;
#else
  using Socket = int;
  static constexpr Socket kNone = -1;
  using Size = socklen_t;
#endif

  explicit StalledServer(Stall stall = Stall::before_login) {
#ifdef _WIN32
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Size size = sizeof address;
    if (fd_ == kNone || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    if (stall == Stall::after_login) serving_ = std::thread([this] { serve(); });
  }
  ~StalledServer() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    for (const Socket client : clients_) close_socket(client);
    if (fd_ != kNone) close_socket(fd_);
#ifdef _WIN32
    if (started_) WSACleanup();
#endif
  }
  StalledServer(const StalledServer&) = delete;
  StalledServer& operator=(const StalledServer&) = delete;

  int port() const {
    return port_;
  }
  // Connections taken so far (the logins, and the requests to cancel).
  int connections() const {
    return connections_;
  }
  // A connection text for it: no TLS asked (the server would refuse it).
  std::string conninfo(const std::string& db = "vantrel") const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + db +
           " user=anna sslmode=disable gssencmode=disable";
  }

 private:
  static void close_socket(Socket s) {
#ifdef _WIN32
    ::closesocket(s);
#else
    ::close(s);
#endif
  }
  static bool read_all(Socket s, char* to, std::size_t n) {
    while (n > 0) {
      const auto got = ::recv(s, to, static_cast<int>(n), 0);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static std::uint32_t be32(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 8 |
           static_cast<unsigned char>(p[3]);
  }
  static void message(std::string& out, char type, const std::string& body) {
    const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
    out += type;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
    out += body;
  }
  static std::string parameter(const std::string& name, const std::string& value) {
    return name + '\0' + value + '\0';
  }

  // Takes each connection; a startup packet is answered with a login, then
  // nothing more; a request to cancel is taken and never answered.
  void serve() {
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd_, &set);
      timeval wait{0, 50000};
      if (::select(static_cast<int>(fd_) + 1, &set, nullptr, nullptr, &wait) <= 0) continue;
      const Socket client = ::accept(fd_, nullptr, nullptr);
      if (client == kNone) continue;
      clients_.push_back(client);
      ++connections_;
      for (;;) {
        char head[8];
        if (!read_all(client, head, sizeof head)) break;
        const std::uint32_t length = be32(head), code = be32(head + 4);
        if (length < 8 || length > 10000) break;
        std::vector<char> rest(length - 8);
        if (!rest.empty() && !read_all(client, rest.data(), rest.size())) break;
        if (code == 80877103 || code == 80877104) {  // TLS or GSS asked: no
          ::send(client, "N", 1, 0);
          continue;
        }
        if (code == 80877102) break;  // a request to cancel: never answered
        std::string login;
        message(login, 'R', std::string(4, '\0'));  // no password asked
        message(login, 'S', parameter("server_version", "15.0"));
        message(login, 'S', parameter("client_encoding", "UTF8"));
        message(login, 'S', parameter("standard_conforming_strings", "on"));
        message(login, 'S', parameter("integer_datetimes", "on"));
        message(login, 'K', std::string("\0\0\0\1\0\0\0\1", 8));
        message(login, 'Z', "I");
        ::send(client, login.data(), static_cast<int>(login.size()), 0);
        break;  // logged in: from now on, silence
      }
    }
  }

#ifdef _WIN32
  bool started_ = false;
#endif
  Socket fd_ = kNone;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<Socket> clients_;
  std::thread serving_;
};

}  // namespace vantrel::test
