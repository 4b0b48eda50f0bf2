#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/https_client.hpp"

namespace tessaline::update::test {

// Answers GETs from a table of URLs and keeps every request it saw. A body is handed over in pieces of
// `piece_size`, each after the client's check, as a real transfer would.
class FakeHttpsClient final : public platform::HttpsClient {
public:
  struct Answer {
    long status = 200;
    std::string body;
    std::optional<std::string> location;
  };

  void answer(const std::string& url, Answer answer) { answers_[url] = {std::move(answer)}; }
  // Answers the URL's requests in turn; the last one repeats.
  void answer_in_turn(const std::string& url, std::vector<Answer> answers) { answers_[url] = std::move(answers); }

  Result<platform::HttpsAnswer> get(const platform::HttpsRequest& request, const platform::HttpsCheck& check,
                                    const platform::HttpsBodySink& body) override {
    {
      std::lock_guard lock(mutex_);
      requests.push_back(request);
    }
    if (before_answer)
      before_answer(request, check);
    if (auto stop = check())
      return fail(std::move(*stop));
    auto found = answers_.find(request.url);
    if (found == answers_.end())
      return fail("could not resolve host");
    auto& turns = found->second;
    const std::size_t turn = std::min(served_[request.url]++, turns.size() - 1);
    const Answer& answer = turns[turn];
    if (answer.status == 200) {
      for (std::size_t offset = 0; offset < answer.body.size(); offset += piece_size) {
        if (auto stop = check())
          return fail(std::move(*stop));
        if (auto refused = body(std::string_view(answer.body).substr(offset, piece_size)))
          return fail(std::move(*refused));
      }
    }
    return platform::HttpsAnswer{answer.status, answer.location};
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> seen;
    for (const auto& request : requests)
      seen.push_back(request.url);
    return seen;
  }

  std::size_t piece_size = 16384;
  // Runs before each answer, e.g. to let time pass or to wait for a cancel.
  std::function<void(const platform::HttpsRequest&, const platform::HttpsCheck&)> before_answer;
  std::vector<platform::HttpsRequest> requests;

private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Answer>> answers_;
  std::map<std::string, std::size_t> served_;
};

} // namespace tessaline::update::test
