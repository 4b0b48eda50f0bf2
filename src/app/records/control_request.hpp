#pragma once

#include <string>

#include "app/records/request_time.hpp"

namespace tessaline::records {

// One request that the settings window left in its inbox.
struct ControlRequest {
  RequestTime time;
  std::string command; // the request's kind, as the settings window names it
  std::string body;    // the request's JSON text

  bool operator==(const ControlRequest&) const = default;
};

} // namespace tessaline::records
