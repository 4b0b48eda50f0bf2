/*
 * Checks the text form of the observations in two ways: the project's reader must restore the map
 * its writer was given, and Python's TOML parser must find the same content. The second check
 * catches a mistake that writer and reader share.
 */
#include "app/config/observation_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

const DisplayObservations awkward{
    {"\\\\?\\display#a#target:1#source:\\\\.\\display1", {"", "Quote \" and \\ backslash", "tab\there"}},
    {"ctl\x01\x7f", {"line\nbreak", "\xE6\x98\xBE\xE7\xA4\xBA\xE5\x99\xA8"}},
    {"empty", {}},
};

TEST(ObservationText, WhatTheWriterProducesReadsBackToTheSameMap) {
  auto text = write_observations_text(awkward);
  auto read = read_observations_text(text);
  ASSERT_TRUE(read) << read.error().message << "\n" << text;
  EXPECT_EQ(*read, awkward);
}

// Python's tomllib, an independent reader, sees the same keys and names.
TEST(ObservationText, PythonsTomlReaderAgrees) {
  testing::ScratchFolder scratch;
  auto file = scratch.path() / "observations.toml";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(file, std::ios::binary) << write_observations_text(awkward);
  std::string command =
      "python3 -c 'import json,sys,tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\"))))' " +
      file.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  auto parsed = nlohmann::json::parse(output);
  DisplayObservations seen;
  for (const auto& [source, names] : parsed.items()) {
    // Creates the entry even when the list is empty; otherwise the source without names would be
    // missing from the comparison.
    auto& set = seen[source];
    for (const auto& name : names)
      set.insert(name.get<std::string>());
  }
  EXPECT_EQ(seen, awkward);
}

} // namespace
} // namespace tessaline::config
