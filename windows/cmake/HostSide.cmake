# Linux side: the decoder check's frames and the Linux decoder's output for
# them, from the same pipeline sources and imaging library as the Linux build.
add_subdirectory(${SV_ROOT}/platform/base platform_base EXCLUDE_FROM_ALL)
add_subdirectory(${SV_ROOT}/imaging imaging EXCLUDE_FROM_ALL)

add_executable(sv_decoder_expected
  ${CMAKE_CURRENT_SOURCE_DIR}/decoder/expected.cpp
  ${SV_ROOT}/decoder/src/FramePipeline.cpp)
set_target_properties(sv_decoder_expected PROPERTIES OUTPUT_NAME sv-decoder-expected)
target_include_directories(sv_decoder_expected PRIVATE
  ${SV_ROOT}/decoder/src ${SV_ROOT}/decoder/tests ${CMAKE_CURRENT_SOURCE_DIR}/decoder)
target_link_libraries(sv_decoder_expected PRIVATE platform_base imaging)
