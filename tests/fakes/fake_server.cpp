/*
 * Runs a scripted HTTP server on a background thread for tests. Construction opens the listener
 * and starts the thread, which takes clients one after another: it reads a request head and body,
 * looks the target up in the script, records the request and writes a single reply. The script and
 * the record are shared with the test's thread, so one mutex guards both. A connection wrapper
 * hides whether bytes pass through TLS or straight through the socket. The destructor raises a
 * stop flag, joins the thread and only then closes the listener.
 */
#include "fakes/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

namespace dvtest {
namespace {

// Handle checks this before each read of up to 4096 bytes, so a head can grow to 69632 bytes
// before it is given up.
constexpr size_t kMaxHead = 65536;
// 16 MiB. A request announcing more is dropped without a reply and without being recorded.
constexpr size_t kMaxBody = size_t{16} << 20;

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

std::string TrimLeft(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::vector<std::string> SplitLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    // The caller cuts the head before its closing blank line, so the last line has no CRLF. For
    // "A\r\nB" the second line ends at 4, and start becomes 6, which ends the loop.
    if (end == std::string::npos) end = head.size();
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

struct FakeServer::Tls {
  std::unique_ptr<SSL_CTX, SslCtxFree> context;
};

// One accepted client, read and written in plain text or through TLS.
class FakeServer::Connection {
 public:
  Connection(int fd, SSL_CTX* context) : fd_(fd) {
    // A client that stops talking must not hold the server (and its destructor) forever.
    timeval timeout{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (!context) return;
    ssl_ = SSL_new(context);
    if (ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1) return;
    // SSL_free accepts null, so this also covers a failed SSL_new. The socket stays open here; the
    // destructor closes it.
    SSL_free(ssl_);
    ssl_ = nullptr;
    broken_ = true;
  }
  ~Connection() {
    if (ssl_) {
      // Must come before close, since it sends the TLS closing alert over the socket. It is called
      // once and does not wait for the client's alert.
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool broken() const { return broken_; }
  // Appends what arrives to `*text`; false at the end, on error or time-out.
  bool ReadSome(std::string* text) {
    char buffer[4096];
    const int got = ssl_ ? SSL_read(ssl_, buffer, sizeof(buffer))
                         : static_cast<int>(recv(fd_, buffer, sizeof(buffer), 0));
    if (got <= 0) return false;
    text->append(buffer, static_cast<size_t>(got));
    return true;
  }
  bool WriteAll(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      const size_t left = text.size() - sent;
      // Either call may take only part of the data, so the loop resumes at `sent`. MSG_NOSIGNAL
      // covers the plain path; TLS writes depend on the SIGPIPE mask set in Serve.
      const int put = ssl_ ? SSL_write(ssl_, text.data() + sent, static_cast<int>(left))
                           : static_cast<int>(send(fd_, text.data() + sent, left, MSG_NOSIGNAL));
      if (put <= 0) return false;
      sent += static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

std::vector<std::string> RecordedRequest::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const std::string& line : header_lines) {
    const size_t colon = line.find(':');
    // Comparing the colon's position with the name's length demands a whole-name match and also
    // rules out lines without a colon. "Content-Length: 5" has its colon at 14, the length of the
    // name.
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
      values.push_back(TrimLeft(line.substr(colon + 1)));
    }
  }
  return values;
}

FakeServer::FakeServer() { Listen(); }

FakeServer::FakeServer(const std::string& certificate_file, const std::string& key_file)
    : tls_(new Tls) {
  tls_->context.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* context = tls_->context.get();
  if (!context || SSL_CTX_use_certificate_chain_file(context, certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    // No thread runs and port_ stays 0, which is how a test sees the failure.
    return;
  }
  Listen();
}

void FakeServer::Listen() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads the choice back into
  // `address`.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener is ready and port_ is set, because Serve uses the listener at
  // once.
  thread_ = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer() {
  stop_ = true;
  // The thread polls the listener, so it has to end before the descriptor is closed. The wait
  // covers a client still being handled.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void FakeServer::Answer(const std::string& target, HttpAnswer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[target] = std::move(answer);
}

std::string FakeServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FakeServer::Targets() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> targets;
  for (const RecordedRequest& request : requests_) targets.push_back(request.target);
  return targets;
}

std::vector<RecordedRequest> FakeServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void FakeServer::Serve() {
  // A client that hangs up early (a refused TLS handshake) must give EPIPE on this thread's
  // writes, not a SIGPIPE that ends the test program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop_ again even when no client comes.
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Connection connection(client, tls_ ? tls_->context.get() : nullptr);
    if (!connection.broken()) Handle(&connection);
  }
}

void FakeServer::Handle(Connection* connection) {
  std::string data;
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead || !connection->ReadSome(&data)) return;
  }
  RecordedRequest request;
  std::vector<std::string> lines = SplitLines(data.substr(0, head_end));
  if (lines.empty()) return;
  // "METHOD TARGET HTTP/1.1": the target is what lies between, blanks and all.
  const std::string& line = lines.front();
  const size_t first = line.find(' ');
  // Searching from the right keeps blanks inside the target. In "GET /a b HTTP/1.1" first is 3 and
  // last is 8, so the target is the 4 characters "/a b".
  const size_t last = line.rfind(" HTTP/");
  if (first == std::string::npos || last == std::string::npos || last <= first) return;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.header_lines.assign(lines.begin() + 1, lines.end());

  const std::vector<std::string> lengths = request.Values("Content-Length");
  // A missing header, or one without digits, gives 0 and so an empty body.
  const size_t length = lengths.empty() ? 0 : std::strtoul(lengths.front().c_str(), nullptr, 10);
  if (length > kMaxBody) return;
  // A client that sent Expect may hold its body back until this interim reply, so it must go out
  // before the loop that reads the body.
  if (!request.Values("Expect").empty() && !connection->WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) {
    return;
  }
  // Reads do not stop at the end of the head, so the start of the body may already be in `data`.
  std::string body = data.substr(head_end + 4);
  while (body.size() < length) {
    if (!connection->ReadSome(&body)) return;
  }
  request.body = body.substr(0, length);

  HttpAnswer answer{404, "not found", ""};
  {
    // The request is recorded before the reply is written, so a test that has its reply already
    // finds the request in Requests(). The lookup comes before the move, which empties
    // request.target.
    std::lock_guard<std::mutex> guard(lock_);
    auto found = answers_.find(request.target);
    if (found != answers_.end()) answer = found->second;
    requests_.push_back(std::move(request));
  }
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" +
                      "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" +
                      "Connection: close\r\n";
  if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
  for (const std::string& header : answer.headers) reply += header + "\r\n";
  reply += "\r\n" + answer.body;
  connection->WriteAll(reply);
}

}  // namespace dvtest
