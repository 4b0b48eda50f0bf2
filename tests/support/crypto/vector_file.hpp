#pragma once

// Reads the published test-vector files of Debian's python3-cryptography-vectors, so the vectors are the
// RFC authors' bytes rather than our retyping.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/crypto/bytes.hpp"
#include "support/hex.hpp"

namespace tessaline::crypto::test {

inline std::string vector_path(const std::string& relative) {
  return "/usr/lib/python3/dist-packages/cryptography_vectors/" + relative;
}

using VectorBlock = std::map<std::string, std::string>;

inline std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "NAME = VALUE" lines; a block ends where one of its names comes again. Comments start with '#'.
inline std::vector<VectorBlock> read_vector_blocks(const std::string& relative) {
  std::ifstream in(vector_path(relative));
  EXPECT_TRUE(in) << "missing vector file " << relative;
  std::vector<VectorBlock> blocks(1);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    if (blocks.back().contains(name))
      blocks.emplace_back();
    blocks.back()[name] = value;
  }
  return blocks;
}

// A value is hex, or a quoted ASCII text.
inline Bytes vector_bytes(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return {value.begin() + 1, value.end() - 1};
  auto bytes = hex_decode(value);
  EXPECT_TRUE(bytes) << value;
  return bytes.value_or(Bytes{});
}

inline Bytes hex(std::string_view text) { return hex_decode(text).value(); }

template <std::size_t N> FixedView<N> fixed(const Bytes& bytes) {
  EXPECT_EQ(bytes.size(), N);
  return FixedView<N>(bytes.data(), N);
}

} // namespace tessaline::crypto::test
