#pragma once

#include <ostream>
#include <string>

#include "app/config/config.hpp"

namespace tessaline::config {

// Record-style renderings for logs and test failures: the type name and every field in
// declaration order, enumerations by their debug names, texts quoted, absent values as None.
std::string debug_string(const Config& config);
std::string debug_string(const RectConfig& rect);
std::string debug_string(const DisplayMappingProfile& profile);
std::string debug_string(const DisplayMappingProfileRaw& profile);
std::string debug_string(PencilMapping mapping);
std::string debug_string(MappingMode mode);
std::string debug_string(PencilAction action);

// Gives GoogleTest readable values.
inline void PrintTo(const Config& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const RectConfig& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const DisplayMappingProfile& value, std::ostream* out) { *out << debug_string(value); }

} // namespace tessaline::config
