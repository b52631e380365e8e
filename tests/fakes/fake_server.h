// A small HTTP/1.1 server on 127.0.0.1 at an ephemeral port, in plain text or over TLS. It
// answers each request target from a script and records every request it receives (method,
// target, header lines, body). One connection at a time, closed after each answer.
#ifndef DVSECDOC_TESTS_FAKES_FAKE_SERVER_H_
#define DVSECDOC_TESTS_FAKES_FAKE_SERVER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvtest {

struct HttpAnswer {
  int status = 200;
  std::string body;      // sent as given, NUL bytes and all, with its Content-Length
  std::string location;  // sent as a Location header when not empty
  // Further header lines, "Name: value" each, sent in order (Set-Cookie, Content-Encoding).
  std::vector<std::string> headers = {};
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::string> header_lines;  // as received, without the line ends, in order
  std::string body;                       // Content-Length bytes after the head

  // The values of every header line named `name` (any case), in order, with the blanks
  // after the colon taken off.
  std::vector<std::string> Values(const std::string& name) const;
};

class FakeServer {
 public:
  // Starts a plain-text server; port() is 0 when that failed.
  FakeServer();
  // Starts a TLS server with a PEM certificate (chain) and its key; port() is 0 when they
  // do not load or the server cannot listen.
  FakeServer(const std::string& certificate_file, const std::string& key_file);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Targets not in the script are answered 404.
  void Answer(const std::string& target, HttpAnswer answer);
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by `path`.
  std::string Url(const std::string& path) const;
  // The request targets received so far, in order, as sent.
  std::vector<std::string> Targets();
  // The requests received so far, in order.
  std::vector<RecordedRequest> Requests();

 private:
  struct Tls;
  class Connection;
  void Listen();
  void Serve();
  void Handle(Connection* connection);

  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_FAKES_FAKE_SERVER_H_
