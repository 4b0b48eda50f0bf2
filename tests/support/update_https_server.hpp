#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tessaline::testing {

// An HTTPS server on a free loopback port with the test CA's certificate for the test update hosts. It answers by
// host and path from a table the test fills, and keeps the headers of every request it got.
class UpdateHttpsServer {
public:
  struct Answer {
    int status = 200;
    std::string body;
    std::optional<std::string> location;
  };
  // A 200 answer whose body is sent in these pieces, each after the delay, its whole length announced first.
  struct Pieces {
    std::vector<std::string> pieces;
    std::chrono::milliseconds delay{0};
  };
  struct Seen {
    std::string host;
    std::string path;
    std::string user_agent;
    std::string cache_control;
    std::string pragma;
    std::string accept;
    std::string accept_encoding;
    // Every header the client sent, by name.
    std::vector<std::string> header_names;
  };

  UpdateHttpsServer()
      : server_((std::string(TESSALINE_FIXTURES_DIR) + "/update/tls/server.pem").c_str(),
                (std::string(TESSALINE_FIXTURES_DIR) + "/update/tls/server.key").c_str()) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::string host = request.get_header_value("Host");
      host = host.substr(0, host.find(':'));
      std::lock_guard lock(mutex_);
      std::vector<std::string> names;
      for (const auto& [name, value] : request.headers)
        if (!is_server_side_field(name))
          names.push_back(name);
      seen_.push_back({host, request.path, request.get_header_value("User-Agent"),
                       request.get_header_value("Cache-Control"), request.get_header_value("Pragma"),
                       request.get_header_value("Accept"), request.get_header_value("Accept-Encoding"),
                       std::move(names)});
      if (auto sliced = pieces_.find(host + request.path); sliced != pieces_.end()) {
        send_in_pieces(response, sliced->second);
        return;
      }
      auto found = answers_.find(host + request.path);
      if (found == answers_.end()) {
        response.status = 404;
        return;
      }
      auto& turns = found->second;
      const Answer& answer = turns.size() > 1 ? turns.front() : turns.back();
      response.status = answer.status;
      if (answer.location)
        response.set_header("Location", *answer.location);
      if (!answer.body.empty())
        response.set_content(answer.body, "application/octet-stream");
      if (turns.size() > 1)
        turns.erase(turns.begin());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::yield();
  }
  ~UpdateHttpsServer() {
    server_.stop();
    thread_.join();
  }
  UpdateHttpsServer(const UpdateHttpsServer&) = delete;
  UpdateHttpsServer& operator=(const UpdateHttpsServer&) = delete;

  // "https://host/path" answers so; a list answers the requests in turn and then keeps its last answer.
  void answer(const std::string& url, Answer answer) { answer_in_turn(url, {std::move(answer)}); }
  void answer_in_turn(const std::string& url, std::vector<Answer> answers) {
    const std::string key = url.substr(std::string_view("https://").size());
    std::lock_guard lock(mutex_);
    pieces_.erase(key);
    answers_[key] = std::move(answers);
  }
  void answer_in_pieces(const std::string& url, Pieces pieces) {
    const std::string key = url.substr(std::string_view("https://").size());
    std::lock_guard lock(mutex_);
    pieces_[key] = std::move(pieces);
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void forget_seen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

  int port() const { return port_; }
  // Every host's port 443 goes to this server (libcurl's connect-to form).
  std::string connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }

private:
  // What the server library adds to a request's headers about the connection.
  static bool is_server_side_field(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
  }
  static void send_in_pieces(httplib::Response& response, Pieces sliced) {
    std::size_t length = 0;
    for (const auto& piece : sliced.pieces)
      length += piece.size();
    response.status = 200;
    response.set_content_provider(length, "application/octet-stream",
                                  [sliced = std::move(sliced)](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    for (const auto& piece : sliced.pieces) {
                                      std::this_thread::sleep_for(sliced.delay);
                                      if (!sink.write(piece.data(), piece.size()))
                                        return false;
                                    }
                                    return true;
                                  });
  }

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Answer>> answers_;
  std::map<std::string, Pieces> pieces_;
  std::vector<Seen> seen_;
};

} // namespace tessaline::testing
