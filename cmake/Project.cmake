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
  # Line tables only: a failure or a crash still names file and line, and
  # the test sources, most of the build, compile in two thirds of the time.
  target_compile_options(${name} PRIVATE -g1)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
  add_test(NAME ${name}.TestNamesAreStable
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -P ${SV_CMAKE_DIR}/check_test_names.cmake)
  set_tests_properties(${name}.TestNamesAreStable PROPERTIES LABELS ${T_LABEL})
endfunction()

# sv_check_links(): fails the configuration when a target of this tree links a
# plain name that is no target here and no system library, so that a module
# left out of the build, or a renamed library, is an error at once and never a
# missing -l at link time (or a dependency silently gone).
function(sv_check_links)
  set(system_libraries dl m pthread rt)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(problems)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      set(links)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(item ${links})
        # $<LINK_LIBRARY:feature,name> names a target too; other generator
        # expressions, imported names (Pkg::Lib), paths and flags are not ours.
        string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Za-z_]+,([A-Za-z0-9_.+-]+)>$" "\\1" item "${item}")
        if(item MATCHES "^[A-Za-z0-9_.+-]+$" AND NOT item MATCHES "^-" AND NOT TARGET ${item}
           AND NOT item IN_LIST system_libraries)
          list(APPEND problems "${target} links '${item}'")
        endif()
      endforeach()
    endforeach()
  endwhile()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "links to names that are no target of this build (a module left out of SV_MODULES?):\n  ${text}")
  endif()
endfunction()
