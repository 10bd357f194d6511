# vantrel_add_test(NAME COMMAND [ARGUMENT...]): a test that ctest runs
# through tests/support/scratch-home, in a home of its own made afresh, with
# the variables that name the user's team's server, libpq's settings, the
# operator and the data folder cleared; so no test reads the user's
# settings or reaches a server but the tests' own. COMMAND is a target or a
# program. Every test is registered through this; the test scratch_homes
# checks that none is not.
set(VANTREL_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/scratch-home)
function(vantrel_add_test name command)
  if(TARGET ${command})
    set(command $<TARGET_FILE:${command}>)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Not run by ctest: the wine runners (tests/windows) clear the same.
    add_test(NAME ${name} COMMAND ${command} ${ARGN})
  else()
    add_test(NAME ${name} COMMAND ${VANTREL_TEST_LAUNCHER} ${command} ${ARGN})
  endif()
endfunction()
