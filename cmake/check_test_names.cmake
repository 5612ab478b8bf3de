# cmake -DBINARY=<test binary> -P check_test_names.cmake
# Fails when a GoogleTest binary names a parameterised test by its
# parameter's raw bytes: such names change from build to build, so
# `ctest -R` cannot follow a test. A name generator or PrintTo mends it.
execute_process(COMMAND ${BINARY} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${result})")
endif()
string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" raw "${listing}")
if(raw)
  list(JOIN raw "\n" lines)
  message(FATAL_ERROR "tests named by raw parameter bytes:\n${lines}")
endif()
