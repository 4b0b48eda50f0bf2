#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace tessaline::testing {

// Runs `check` in a child process of this one (a copy of it, forked) and gives its exit code: 0 when it returned
// true, 1 when false, 2 or more when it died. For what is decided once per process (a language chosen at first use),
// which a test can only see fresh in a process of its own: the test process itself must not have decided it before
// (no test of the same binary asks for it outside such a check). The child runs only `check`: no test framework, no
// exit handlers.
inline int forked_check(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0)
    return 3;
  if (child == 0)
    ::_exit(check() ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status))
    return 2;
  return WEXITSTATUS(status);
}

// Makes LANG the only variable that names the user's language (call it in the child of a forked check).
inline void use_only_lang(const char* locale) {
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", locale, 1);
}

} // namespace tessaline::testing
