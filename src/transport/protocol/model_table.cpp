#include "transport/protocol/model_table.hpp"

#include <array>
#include <utility>

namespace tessaline::protocol {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 48> models = {{
    {"iPad11,1", "iPad mini (5th generation)"},
    {"iPad11,2", "iPad mini (5th generation)"},
    {"iPad14,1", "iPad mini (6th generation)"},
    {"iPad14,2", "iPad mini (6th generation)"},
    {"iPad16,1", "iPad mini (A17 Pro)"},
    {"iPad16,2", "iPad mini (A17 Pro)"},
    {"iPad11,3", "iPad Air (3rd generation)"},
    {"iPad11,4", "iPad Air (3rd generation)"},
    {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"},
    {"iPad13,16", "iPad Air (5th generation)"},
    {"iPad13,17", "iPad Air (5th generation)"},
    {"iPad14,8", "11-inch iPad Air (M2)"},
    {"iPad14,9", "11-inch iPad Air (M2)"},
    {"iPad14,10", "13-inch iPad Air (M2)"},
    {"iPad14,11", "13-inch iPad Air (M2)"},
    {"iPad15,3", "11-inch iPad Air (M3)"},
    {"iPad15,4", "11-inch iPad Air (M3)"},
    {"iPad15,5", "13-inch iPad Air (M3)"},
    {"iPad15,6", "13-inch iPad Air (M3)"},
    {"iPad8,1", "11-inch iPad Pro (1st generation)"},
    {"iPad8,2", "11-inch iPad Pro (1st generation)"},
    {"iPad8,5", "12.9-inch iPad Pro (3rd generation)"},
    {"iPad8,6", "12.9-inch iPad Pro (3rd generation)"},
    {"iPad8,9", "11-inch iPad Pro (2nd generation)"},
    {"iPad8,10", "11-inch iPad Pro (2nd generation)"},
    {"iPad8,11", "12.9-inch iPad Pro (4th generation)"},
    {"iPad8,12", "12.9-inch iPad Pro (4th generation)"},
    {"iPad13,4", "11-inch iPad Pro (M1)"},
    {"iPad13,5", "11-inch iPad Pro (M1)"},
    {"iPad13,6", "11-inch iPad Pro (M1)"},
    {"iPad13,7", "11-inch iPad Pro (M1)"},
    {"iPad13,8", "12.9-inch iPad Pro (M1)"},
    {"iPad13,9", "12.9-inch iPad Pro (M1)"},
    {"iPad13,10", "12.9-inch iPad Pro (M1)"},
    {"iPad13,11", "12.9-inch iPad Pro (M1)"},
    {"iPad14,3", "11-inch iPad Pro (M2)"},
    {"iPad14,4", "11-inch iPad Pro (M2)"},
    {"iPad14,5", "12.9-inch iPad Pro (M2)"},
    {"iPad14,6", "12.9-inch iPad Pro (M2)"},
    {"iPad16,3", "11-inch iPad Pro (M4)"},
    {"iPad16,4", "11-inch iPad Pro (M4)"},
    {"iPad16,5", "13-inch iPad Pro (M4)"},
    {"iPad16,6", "13-inch iPad Pro (M4)"},
    {"iPad13,18", "iPad (10th generation)"},
    {"iPad13,19", "iPad (10th generation)"},
    {"iPad15,7", "iPad (A16)"},
    {"iPad15,8", "iPad (A16)"},
}};

} // namespace

std::string_view model_display_name(std::string_view model_identifier) {
  for (const auto& [identifier, name] : models)
    if (identifier == model_identifier)
      return name;
  return "iPad";
}

std::string_view model_display_name(const DeviceInfo& info) { return model_display_name(info.model_identifier); }

} // namespace tessaline::protocol
