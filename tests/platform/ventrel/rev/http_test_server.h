// A one-thread HTTP/1.0 server on 127.0.0.1 (a free port) for tests: each
// request goes to a handler, which returns the reply; the requests seen are
// kept. It also stands in for a proxy, since it takes any request target.
#ifndef VENTREL_REV_HTTP_TEST_SERVER_H
#define VENTREL_REV_HTTP_TEST_SERVER_H

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL through a proxy
  std::string body;
};

struct HttpReply {
  std::string status = "200 OK";
  std::string contentType;
  std::string body;
  int delayMs = 0;  // wait before answering
};

class HttpTestServer {
 public:
  explicit HttpTestServer(std::function<HttpReply(const HttpRequest &)> handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer &) = delete;
  HttpTestServer &operator=(const HttpTestServer &) = delete;

  int port() const { return port_; }
  std::vector<HttpRequest> requests();

 private:
  void serve();
  std::function<HttpReply(const HttpRequest &)> handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int closedLoopbackPort();

#endif
