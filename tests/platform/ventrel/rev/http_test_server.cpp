#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then reads
// the chosen port back into *port.
int bindLoopback(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    throw std::runtime_error("cannot bind 127.0.0.1");
  *port = ntohs(addr.sin_port);
  return fd;
}

bool readRequest(int fd, HttpRequest *req) {
  std::string data;
  char buf[4096];
  size_t end;
  // Reads until the blank line that ends the headers, since bytes read past it already belong to
  // the body; returns false if the peer closes or errors first.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, end);
  req->body = data.substr(end + 4);
  std::istringstream line(head.substr(0, head.find("\r\n")));
  line >> req->method >> req->target;
  std::string lower = head;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t cl = lower.find("\r\ncontent-length:");
  // The match needs the leading CRLF, so only a header line counts, never the request line. 17 is
  // the length of that prefix, and strtoul skips the spaces after the colon, so "Content-Length:
  // 5" gives 5. Without the header the body is 0 bytes.
  size_t want = cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
  while (req->body.size() < want) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    req->body.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void sendAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; on any error the rest of the reply is
    // dropped.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HttpTestServer::HttpTestServer(std::function<HttpReply(const HttpRequest &)> handler) : handler_(std::move(handler)) {
  listenFd_ = bindLoopback(&port_);
  if (listen(listenFd_, 16) != 0 || pipe(stopPipe_) != 0) throw std::runtime_error("cannot listen");
  thread_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
  char stop = 's';
  (void)!write(stopPipe_[1], &stop, 1);
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::vector<HttpRequest> HttpTestServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void HttpTestServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    // Stop is checked before accept, so once stop is signalled a pending connection is not served.
    if (fds[1].revents != 0) return;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HttpRequest req;
    if (readRequest(fd, &req)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded before the handler runs, so it is kept even if the reply is
        // delayed or never sent.
        requests_.push_back(req);
      }
      HttpReply reply = handler_(req);
      // The delay ends early when the server is stopped.
      pollfd stop = {stopPipe_[0], POLLIN, 0};
      // The stop byte is never read, so this poll returns above 0 only once stopping has begun,
      // and the connection is then closed unanswered; a timeout falls through and sends the reply.
      if (reply.delayMs > 0 && poll(&stop, 1, reply.delayMs) > 0) {
        close(fd);
        return;
      }
      sendAll(fd, "HTTP/1.0 " + reply.status + "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body);
    }
    // Closing the write side marks the end of the reply. A request that could not be read is not
    // recorded and gets no reply.
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

int closedLoopbackPort() {
  int port = 0;
  // The port is bound and released at once, so nothing listens on it.
  close(bindLoopback(&port));
  return port;
}
