/*
 * Checks how command-line arguments are sorted into an ordinary start, the start of an update's
 * successor, or a refusal. Each table row is one test: its arguments go through
 * read_startup_request, and outcome turns the result into a single string to compare. A separate
 * test covers taking the arguments from the full command line.
 */
#include "app/update/startup_arguments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::update {
namespace {

struct ArgumentCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from row to row.
  const char* name;
  std::vector<std::string> arguments;
  bool successor_allowed;
  std::string expected; // "ordinary", "successor ID TOKEN" or the error
};

// The error has to be handled first, since a failed result has no request to look into. A
// successor with job ID and token TOK reads "successor ID TOK"; a request of another kind reads
// "ordinary".
std::string outcome(const Result<StartupRequest>& request) {
  if (!request)
    return request.error().message;
  if (const auto* successor = std::get_if<SuccessorStart>(&*request))
    return "successor " + successor->job_id + " " + successor->token;
  return "ordinary";
}

class StartupArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartupArguments, ReadAsTheGateReadsThem) {
  const auto& c = GetParam();
  EXPECT_EQ(outcome(read_startup_request(c.arguments, c.successor_allowed)), c.expected);
}

// The rows pin down two rules. If the first argument is "--update-job", there must be exactly four
// arguments with "--update-token" third, spelled in that case, and a successor must be allowed;
// otherwise the message is about successor arguments. Failing that, an argument starting with
// "--update-" in whatever position refuses the start with the other message. The border lies
// between 8 and 9 characters: "--update" is ordinary, "--update-" is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupArguments,
    ::testing::Values(ArgumentCase{"NoArguments", {}, true, "ordinary"},
                      ArgumentCase{"OtherArguments", {"--settings-already-open"}, true, "ordinary"},
                      ArgumentCase{"UpdateAloneIsEightCharacters", {"--update"}, true, "ordinary"},
                      ArgumentCase{
                          "Successor", {"--update-job", "ID", "--update-token", "TOK"}, true, "successor ID TOK"},
                      ArgumentCase{"SuccessorRefusedWhereNotAllowed",
                                   {"--update-job", "ID", "--update-token", "TOK"},
                                   false,
                                   "invalid successor arguments"},
                      ArgumentCase{"SuccessorWithThreeArguments",
                                   {"--update-job", "ID", "--update-token"},
                                   true,
                                   "invalid successor arguments"},
                      ArgumentCase{"SuccessorWithAFifthArgument",
                                   {"--update-job", "ID", "--update-token", "TOK", "x"},
                                   true,
                                   "invalid successor arguments"},
                      ArgumentCase{"TokenInAnotherPlace",
                                   {"--update-job", "--update-token", "ID", "TOK"},
                                   true,
                                   "invalid successor arguments"},
                      ArgumentCase{"TokenFlagSpelledOtherwise",
                                   {"--update-job", "ID", "--Update-token", "TOK"},
                                   true,
                                   "invalid successor arguments"},
                      ArgumentCase{"JobFlagNotFirst",
                                   {"x", "--update-job", "ID", "--update-token", "TOK"},
                                   true,
                                   "invalid updater startup arguments"},
                      ArgumentCase{"TokenAlone", {"--update-token", "TOK"}, true, "invalid updater startup arguments"},
                      ArgumentCase{"NineCharacters", {"--update-"}, true, "invalid updater startup arguments"},
                      ArgumentCase{"AnyUpdateArgument",
                                   {"--settings-already-open", "--update-now"},
                                   false,
                                   "invalid updater startup arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupArguments, CollectedAfterTheProgramName) {
  const std::vector<std::string> argv = {"tessaline-app", "--update", "x"};
  // Only the program name is dropped; the rest keep their order, including arguments that mean
  // nothing to the updater.
  EXPECT_EQ(collect_startup_arguments(argv), (std::vector<std::string>{"--update", "x"}));
  // An empty command line has no program name to skip and must give an empty list.
  EXPECT_TRUE(collect_startup_arguments({}).empty());
}

} // namespace
} // namespace tessaline::update
