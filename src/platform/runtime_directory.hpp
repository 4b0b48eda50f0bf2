#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// The folder that holds this user's named objects (mutexes, sections, events, window sockets).
// Created with owner-only access the first time it is asked for.
Result<std::filesystem::path> runtime_directory();

// The same folder when it exists already, for a reader that must not make it; nothing otherwise.
std::optional<std::filesystem::path> existing_runtime_directory();

// The file that stands for the named object `name` (such as "Local\Brantmoor.Tessaline.Config.v1"),
// with `suffix` telling apart objects of different kinds that share a name.
Result<std::filesystem::path> named_object_path(std::string_view name, std::string_view suffix);

} // namespace tessaline::platform
