// A small HTTP/1.1 server on 127.0.0.1 at an ephemeral port, for download tests: it
// answers each request target from a table and records every target it was asked for.
#ifndef DVSECDOC_TESTS_FOUNDATION_LOCAL_HTTP_SERVER_H_
#define DVSECDOC_TESTS_FOUNDATION_LOCAL_HTTP_SERVER_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvtest {

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string location;  // sent as a Location header when not empty
};

class LocalHttpServer {
 public:
  // Starts listening; port() is 0 when that failed.
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Targets not in the table are answered 404. Set before the first request.
  void Answer(const std::string& target, HttpAnswer answer);
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // The request targets received so far, in order, as sent.
  std::vector<std::string> Targets();

 private:
  void Serve();
  void Handle(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<std::string> targets_;
  std::thread thread_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_FOUNDATION_LOCAL_HTTP_SERVER_H_
