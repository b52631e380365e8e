/*
 * Runs a small HTTP server on the loopback address for tests. The constructor binds and listens,
 * then starts one thread that serves one connection at a time until the destructor stops it. Tests
 * register answers by target and later ask which targets were requested. Both are shared with the
 * thread, so they are touched only under lock_.
 */
#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dvtest {

LocalHttpServer::LocalHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, and getsockname below reads back which one it was.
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
  // Started last, since the thread uses listener_ as soon as it runs.
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  // The thread polls listener_, so it has to be joined before the descriptor is closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void LocalHttpServer::Answer(const std::string& target, HttpAnswer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[target] = std::move(answer);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LocalHttpServer::Targets() {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy made under the lock, so the caller can use it while requests still come in.
  return targets_;
}

void LocalHttpServer::Serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The timeout of 50 ms bounds how long stop_ can go unnoticed while no client connects.
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Handle(client);
    close(client);
  }
}

void LocalHttpServer::Handle(int client) {
  std::string request;
  char buffer[4096];
  // Reads to the blank line that ends the headers and does not wait for a body. The size limit
  // ends the loop for a request without that line.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd waiting{client, POLLIN, 0};
    // A client that sends nothing for two seconds is dropped, or it would hold up the only thread.
    if (poll(&waiting, 1, 2000) <= 0) return;
    ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
  }
  // "METHOD TARGET HTTP/1.1": the target is what lies between, blanks and all.
  const std::string line = request.substr(0, request.find("\r\n"));
  const size_t first = line.find(' ');
  const size_t last = line.rfind(" HTTP/");
  if (first == std::string::npos || last == std::string::npos || last <= first) return;
  // For "GET /a b HTTP/1.1" first is 3 and last is 8, which gives the four characters "/a b".
  const std::string target = line.substr(first + 1, last - first - 1);
  HttpAnswer answer{404, "not found", ""};
  {
    // The answer is copied under the lock and sent after it is released, so a slow client does not
    // block the test.
    std::lock_guard<std::mutex> guard(lock_);
    targets_.push_back(target);
    auto found = answers_.find(target);
    if (found != answers_.end()) answer = found->second;
  }
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" +
                      "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" +
                      "Connection: close\r\n";
  if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
  reply += "\r\n" + answer.body;
  for (size_t sent = 0; sent < reply.size();) {
    // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test process.
    ssize_t put = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;
    sent += static_cast<size_t>(put);
  }
}

}  // namespace dvtest
