# Every test runs with HOME and XDG_RUNTIME_DIR naming two empty folders of the build, standing in for the user's
# own. A test must bring scratch folders of its own (tests/support/scratch_environment.hpp); the check that runs
# after all of them fails when anything turned up in these two, naming what.
set(TESSALINE_USER_FOLDERS ${CMAKE_BINARY_DIR}/user-folders)
set(TESSALINE_USER_FOLDERS_ENVIRONMENT
  "HOME=${TESSALINE_USER_FOLDERS}/home;XDG_RUNTIME_DIR=${TESSALINE_USER_FOLDERS}/run")

# Puts tests that add_test made (not GoogleTest's) under the same guard.
function(tessaline_guard_user_folders)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${TESSALINE_USER_FOLDERS_ENVIRONMENT})
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED user_folders)
endfunction()

function(tessaline_add_user_folders_check)
  set(script ${CMAKE_SOURCE_DIR}/cmake/user_folders_check.cmake)
  add_test(NAME user_folders.prepare COMMAND ${CMAKE_COMMAND} -DMODE=prepare -DROOT=${TESSALINE_USER_FOLDERS} -P ${script})
  add_test(NAME user_folders.left_untouched
    COMMAND ${CMAKE_COMMAND} -DMODE=check -DROOT=${TESSALINE_USER_FOLDERS} -P ${script})
  set_tests_properties(user_folders.prepare PROPERTIES FIXTURES_SETUP user_folders LABELS "unit;e2e")
  set_tests_properties(user_folders.left_untouched PROPERTIES FIXTURES_CLEANUP user_folders LABELS "unit;e2e")
endfunction()
