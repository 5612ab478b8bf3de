# Windows side: every program and module links its C and C++ runtimes
# statically, so that Wine needs nothing but the system's own DLLs. Wide
# text is the Windows build's only text: TEXT("...") is wide.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE)
enable_language(RC)

# sv_module_resources(<var> <folder>): the resource scripts of a module's
# folder (its tests' scripts left out).
function(sv_module_resources var folder)
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${folder}/*.rc)
  list(FILTER scripts EXCLUDE REGEX "/tests/")
  set(${var} ${scripts} PARENT_SCOPE)
endfunction()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # The .def files name the entry points undecorated, as they are exported.
  add_link_options(-Wl,--enable-stdcall-fixup)
  # The driver ships for 32-bit x86 only.
  include(cmake/DriverImage.cmake)
endif()

# A trivial in-process server that shows Wine starts and registers modules.
add_library(sv_probe MODULE probe/probe.cpp probe/probe.def)
set_target_properties(sv_probe PROPERTIES PREFIX "" OUTPUT_NAME SvProbe)
target_link_libraries(sv_probe PRIVATE advapi32)

add_executable(sv_probe_check probe/probe_check.cpp)
set_target_properties(sv_probe_check PROPERTIES OUTPUT_NAME sv-probe-check)
target_link_libraries(sv_probe_check PRIVATE advapi32 ole32)

set(SV_X64 OFF)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(SV_X64 ON)
endif()

if(SV_X64)
  # The image-primitive library, as its own CMakeLists builds it.
  add_subdirectory(${SV_ROOT}/imaging imaging EXCLUDE_FROM_ALL)
endif()

# The streaming base classes: our own sources and <streams.h>, compiled
# against mingw-w64's Windows headers (none of our stand-in headers).
set(SV_BASECLASSES ${SV_ROOT}/platform/dshow/baseclasses)
set(SV_PROPERTYPAGE ${SV_ROOT}/platform/ui/propertypage)
file(GLOB SV_BASECLASS_SOURCES CONFIGURE_DEPENDS ${SV_BASECLASSES}/src/*.cpp)
file(GLOB SV_PROPERTYPAGE_SOURCES CONFIGURE_DEPENDS ${SV_PROPERTYPAGE}/*.cpp ${SV_PROPERTYPAGE}/src/*.cpp)
add_library(sv_baseclasses STATIC ${SV_BASECLASS_SOURCES} ${SV_PROPERTYPAGE_SOURCES})
target_include_directories(sv_baseclasses PUBLIC ${SV_BASECLASSES})
# <cprop.h> is ours and sits among the user-interface stand-in headers,
# which must stay off this build's path: it alone is copied to a folder of
# its own.
configure_file(${SV_ROOT}/platform/ui/include/win/cprop.h ${CMAKE_BINARY_DIR}/cprop/cprop.h COPYONLY)
target_include_directories(sv_baseclasses PUBLIC ${CMAKE_BINARY_DIR}/cprop)
target_link_libraries(sv_baseclasses PUBLIC strmiids ole32 oleaut32 uuid user32 gdi32 comctl32 advapi32 winmm)

if(SV_X64)
  include(cmake/DecoderCheck.cmake)
endif()

# SorvinePrp.dll, for 32-bit x86 as it ships and for x86-64 as the 64-bit
# Wine loads it; its resources from the plug-in's own .rc.
set(SV_PROPPAGES ${SV_ROOT}/proppages)
file(GLOB SV_PRP_SOURCES CONFIGURE_DEPENDS ${SV_PROPPAGES}/*.cpp)
sv_module_resources(SV_PRP_RESOURCES ${SV_PROPPAGES})
add_library(SorvinePrp MODULE ${SV_PRP_SOURCES} ${SV_PRP_RESOURCES} modules/SorvinePrp.def)
set_target_properties(SorvinePrp PROPERTIES PREFIX "" OUTPUT_NAME SorvinePrp)
target_include_directories(SorvinePrp PRIVATE ${SV_PROPPAGES})
target_link_libraries(SorvinePrp PRIVATE sv_baseclasses shell32 comdlg32)

add_executable(sv_prp_wine proppages/prp_wine.cpp)
set_target_properties(sv_prp_wine PROPERTIES OUTPUT_NAME sv-prp-wine)
target_include_directories(sv_prp_wine PRIVATE ${SV_PROPPAGES})
target_link_options(sv_prp_wine PRIVATE -municode)
target_link_libraries(sv_prp_wine PRIVATE ole32)

# The page check's host under Wine: the page in a sheet of ours over a
# capture filter that replays the Linux recording.
if(SV_X64)
  add_executable(sv_page_host page/page_replay.cpp page/page_host.cpp page/test_filter.cpp page/ks_recording.cpp)
  set_target_properties(sv_page_host PROPERTIES OUTPUT_NAME sv-page-host)
  target_include_directories(sv_page_host PRIVATE page ${SV_PROPPAGES})
  target_link_options(sv_page_host PRIVATE -municode)
  target_link_libraries(sv_page_host PRIVATE ole32 uuid strmiids user32 gdi32 comctl32)
endif()
