# Windows side: every program and module links its C and C++ runtimes
# statically, so that Wine needs nothing but the system's own DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# A trivial in-process server that shows Wine starts and registers modules.
add_library(sv_probe MODULE probe/probe.cpp probe/probe.def)
set_target_properties(sv_probe PROPERTIES PREFIX "" OUTPUT_NAME SvProbe)
target_link_libraries(sv_probe PRIVATE advapi32)

add_executable(sv_probe_check probe/probe_check.cpp)
set_target_properties(sv_probe_check PROPERTIES OUTPUT_NAME sv-probe-check)
target_link_libraries(sv_probe_check PRIVATE advapi32 ole32)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  # The image-primitive library, as its own CMakeLists builds it.
  add_subdirectory(${SV_ROOT}/imaging imaging EXCLUDE_FROM_ALL)
endif()
