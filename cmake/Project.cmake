# Project-wide compile options and the helper that registers a module's tests.

set(SV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_compile_options(-Wall -Wextra -Wformat=2 -Wimplicit-fallthrough -Wundef)
if(SV_WERROR)
  add_compile_options(-Werror)
endif()

if(SV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(SV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SV_SANITIZE must be empty, address or thread")
endif()

# sv_add_test(<name> LABEL <module> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest binary and registers each of its tests with CTest under
# the module's label, so `ctest -L <module>` runs exactly that module's tests,
# and one more, <name>.TestNamesAreStable, that refuses parameterised tests
# named by raw bytes.
function(sv_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "sv_add_test(${name}) needs a LABEL")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
  add_test(NAME ${name}.TestNamesAreStable
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -P ${SV_CMAKE_DIR}/check_test_names.cmake)
  set_tests_properties(${name}.TestNamesAreStable PROPERTIES LABELS ${T_LABEL})
endfunction()
