# Fuzz harnesses: one per decoder of outside input, each a file fuzz/harnesses/NAME.cpp that defines
# LLVMFuzzerTestOneInput, with its seed corpus in fuzz/corpus/NAME/ and every input that ever crashed it in
# fuzz/regressions/NAME/.
#
# Every build makes replay-NAME, an ordinary program that runs the harness once over each of those files; ctest
# runs it as fuzz.NAME (labels unit and fuzz), so the normal and the sanitizer builds replay every corpus.
# With TESSALINE_FUZZ the whole build is instrumented for coverage and fuzz-NAME is also made: the harness linked
# with libFuzzer, which scripts/fuzz runs.
#
# GCC's coverage hooks are not the ones libFuzzer counts: fuzz/support/coverage_counters.cpp turns GCC's
# __sanitizer_cov_trace_pc calls into libFuzzer's 8-bit counters, and replaces libFuzzer's own stub of that hook
# (hence --allow-multiple-definition, with our object ahead of libFuzzer on the link line).

set(TESSALINE_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)

if(TESSALINE_FUZZ)
  add_compile_options(-fsanitize-coverage=trace-pc,trace-cmp)
  find_file(TESSALINE_LIBFUZZER libclang_rt.fuzzer-x86_64.a
    PATHS /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux /usr/lib/llvm-14/lib/clang/14/lib/linux
    NO_DEFAULT_PATH REQUIRED)
  # Built without instrumentation of its own (the file's attributes); every instrumented program links it.
  add_library(tessaline_fuzz_coverage OBJECT ${TESSALINE_FUZZ_DIR}/support/coverage_counters.cpp)
endif()

# An instrumented program needs the coverage hooks GCC calls, fuzz harness or not.
function(tessaline_link_coverage target)
  if(TESSALINE_FUZZ)
    target_link_libraries(${target} PRIVATE tessaline_fuzz_coverage)
  endif()
endfunction()

# tessaline_fuzz_harness(NAME DEPS libraries...)
function(tessaline_fuzz_harness name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(source ${TESSALINE_FUZZ_DIR}/harnesses/${name}.cpp)
  set(corpus ${TESSALINE_FUZZ_DIR}/corpus/${name})
  set(regressions ${TESSALINE_FUZZ_DIR}/regressions/${name})
  if(NOT EXISTS ${source} OR NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz harness ${name} needs ${source} and a seed corpus in ${corpus}")
  endif()

  add_executable(replay-${name} ${source} ${TESSALINE_FUZZ_DIR}/support/replay_main.cpp)
  target_include_directories(replay-${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src ${TESSALINE_SOURCE_DIR})
  target_link_libraries(replay-${name} PRIVATE ${ARG_DEPS} spdlog::spdlog)
  tessaline_link_coverage(replay-${name})
  set_target_properties(replay-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

  set(inputs ${corpus})
  if(IS_DIRECTORY ${regressions})
    list(APPEND inputs ${regressions})
  endif()
  add_test(NAME fuzz.${name} COMMAND replay-${name} ${inputs})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 120
    ENVIRONMENT "TESSALINE_NETWORK_INTERFACES=lo")
  tessaline_guard_user_folders(fuzz.${name})

  if(TESSALINE_FUZZ)
    add_executable(fuzz-${name} ${source} $<TARGET_OBJECTS:tessaline_fuzz_coverage>)
    target_include_directories(fuzz-${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src ${TESSALINE_SOURCE_DIR})
    target_link_libraries(fuzz-${name} PRIVATE ${ARG_DEPS} spdlog::spdlog ${TESSALINE_LIBFUZZER})
    target_link_options(fuzz-${name} PRIVATE -Wl,--allow-multiple-definition)
    set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz-harnesses fuzz-${name})
  endif()
endfunction()

if(TESSALINE_FUZZ)
  add_custom_target(fuzz-harnesses)
endif()
