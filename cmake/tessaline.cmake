# Adds every folder below ROOT that has a CMakeLists.txt, shallowest first.
function(tessaline_add_folders root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    string(MAKE_C_IDENTIFIER ${folder} binary_name)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
  endforeach()
endfunction()

# tessaline_library(NAME SOURCES a.cpp ... DEPS other_targets ...)
# A library's public headers are included by their path below src/, e.g. "support/result.hpp".
function(tessaline_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    if(TESSALINE_SHARED_LIBRARIES)
      add_library(${name} SHARED ${ARG_SOURCES})
    else()
      add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${TESSALINE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${TESSALINE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tessaline_program(NAME SOURCES ... DEPS ...)
function(tessaline_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src ${TESSALINE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  tessaline_link_coverage(${name})
endfunction()

# tessaline_test(NAME SOURCES ... DEPS ... [LABEL unit|e2e|browser] [TIMEOUT seconds])
# Each GoogleTest case becomes its own ctest entry so ctest -j spreads them over the cores.
# Tests find the built programs through TESSALINE_BIN_DIR and fixtures through TESSALINE_FIXTURES_DIR. A receiver a
# test starts checks for updates at once: its HTTPS goes to a closed loopback port as its proxy, never outside. HOME
# and XDG_RUNTIME_DIR are the guarded stand-ins for the user's own folders (cmake/user_folders.cmake).
function(tessaline_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a test folder whose tests are still to be written
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Tests that share something of the whole machine (RESOURCE_LOCK names it) run one after another.
  set(resource_lock "")
  if(ARG_RESOURCE_LOCK)
    set(resource_lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src ${TESSALINE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TESSALINE_FIXTURES_DIR="${TESSALINE_FIXTURES_DIR}"
    TESSALINE_SOURCE_DIR="${TESSALINE_SOURCE_DIR}"
    TESSALINE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tessaline_link_coverage(${name})
  # gtest_discover_tests hands a list-valued property on as separate arguments, so an ENVIRONMENT of several entries
  # would keep only the first: each case starts through `cmake -E env` with the whole environment instead.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;TESSALINE_NETWORK_INTERFACES=lo;https_proxy=http://127.0.0.1:9;HTTPS_PROXY=http://127.0.0.1:9;${TESSALINE_USER_FOLDERS_ENVIRONMENT}")
  # A ctest name is the case's own name, never a printout of its parameter.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED user_folders ${resource_lock})
endfunction()

# tessaline_benchmark(NAME SOURCES ... DEPS ...): built, never run by ctest.
function(tessaline_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src ${TESSALINE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  tessaline_link_coverage(${name})
endfunction()

# tessaline_page_assets(NAME FUNCTION fn FOLDERS dir ...)
# A library holding the files of the page folders as the sorted table `tessaline::settings::fn()`: paths relative to
# their folder, a later folder's file replacing an earlier one's. The program serves these bytes; it reads no page
# file at run time.
function(tessaline_page_assets name)
  cmake_parse_arguments(ARG "" "FUNCTION" "FOLDERS" ${ARGN})
  set(inputs)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND inputs ${found})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  string(REPLACE ";" "|" folders "${ARG_FOLDERS}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION} "-DFOLDERS=${folders}"
      -P ${TESSALINE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${TESSALINE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding the page files as ${ARG_FUNCTION}"
    VERBATIM)
  tessaline_library(${name} SOURCES ${output} DEPS tessaline_page_host)
endfunction()

# tessaline_embedded_text(OUTPUT_VAR FUNCTION fn FILE path): a generated source defining
# `std::string_view tessaline::settings::fn()` as the file's text with CR LF line ends.
function(tessaline_embedded_text out_var)
  cmake_parse_arguments(ARG "" "FUNCTION;FILE" "" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION} -DTEXT_FILE=${ARG_FILE}
      -P ${TESSALINE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${ARG_FILE} ${TESSALINE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_FUNCTION}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# Every build checks the includes below src/ against the layer order (scripts/check-layers), again whenever a
# source there changes; an include against the order fails the build with both files named.
function(tessaline_add_layer_check)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${TESSALINE_SOURCE_DIR}/src/*.hpp ${TESSALINE_SOURCE_DIR}/src/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/layer_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${TESSALINE_SOURCE_DIR}/scripts/check-layers ${TESSALINE_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${TESSALINE_SOURCE_DIR}/scripts/check-layers
    COMMENT "Checking the includes against the layer order"
    VERBATIM)
  add_custom_target(layer_check ALL DEPENDS ${stamp})
endfunction()

# tessaline_product_version_object(NAME VERSION): the product version's object for VERSION instead of the project's,
# to link into a program built as another version of the product from the same libraries.
function(tessaline_product_version_object name version)
  add_library(${name} OBJECT ${TESSALINE_SOURCE_DIR}/src/app/version/product_version.cpp)
  target_include_directories(${name} PRIVATE ${TESSALINE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE TESSALINE_PRODUCT_VERSION="${version}")
endfunction()
