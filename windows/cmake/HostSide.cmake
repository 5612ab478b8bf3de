# Linux side: the decoder check's frames and the Linux decoder's output for
# them, from the same pipeline sources and imaging library as the Linux build;
# and the page check's recorder, which runs the Linux plug-in's page over the
# proxy, the real driver and a simulated camera on our stand-ins.
set(SV_MODULES "platform;sim;driver;imaging;proppages")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
foreach(module platform sim driver imaging proppages)
  if(EXISTS ${SV_ROOT}/${module}/CMakeLists.txt)
    add_subdirectory(${SV_ROOT}/${module} ${module} EXCLUDE_FROM_ALL)
  endif()
endforeach()

add_executable(sv_decoder_expected
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder/expected.cpp
  ${SV_ROOT}/decoder/src/FramePipeline.cpp)
set_target_properties(sv_decoder_expected PROPERTIES OUTPUT_NAME sv-decoder-expected)
target_include_directories(sv_decoder_expected PRIVATE
  ${SV_ROOT}/decoder/src ${SV_ROOT}/decoder/tests ${CMAKE_CURRENT_SOURCE_DIR}/decoder)
target_link_libraries(sv_decoder_expected PRIVATE platform_base imaging)

# The page check's recorder: the Linux plug-in's page over the proxy, the real
# driver and a simulated camera.
if(TARGET SorvinePrp AND TARGET SorvineCam AND TARGET platform_ksproxy_bus)
  add_executable(sv_page_record
    ${CMAKE_CURRENT_SOURCE_DIR}/page/page_record.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/page/page_host.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/page/test_filter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/page/ks_recording.cpp)
  set_target_properties(sv_page_record PROPERTIES OUTPUT_NAME sv-page-record)
  target_include_directories(sv_page_record PRIVATE ${SV_ROOT}/proppages)
  target_link_libraries(sv_page_record PRIVATE
    platform_ksproxy_setup platform_dshow_setup platform_ksproxy_bus platform_ksproxy_headers platform_ui)
  target_compile_definitions(sv_page_record PRIVATE
    SV_PRP_MODULE="$<TARGET_FILE:SorvinePrp>"
    SV_DRIVER_MODULE="$<TARGET_FILE:SorvineCam>")
  add_dependencies(sv_page_record SorvinePrp SorvineCam)
endif()
