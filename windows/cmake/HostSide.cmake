# The Linux side of the Windows check, built by the main build: the decoder
# check's frames with the Linux decoder's output for them, from the same
# pipeline sources and imaging library as the Linux module, and the page
# check's recorder, which runs the Linux plug-in's page over the proxy, the
# real driver and a simulated camera on our stand-ins.
set(SV_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

add_executable(sv_decoder_expected ${SV_WINDOWS_DIR}/decoder/expected.cpp)
set_target_properties(sv_decoder_expected PROPERTIES
  OUTPUT_NAME sv-decoder-expected RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_include_directories(sv_decoder_expected PRIVATE
  ${PROJECT_SOURCE_DIR}/decoder/tests ${SV_WINDOWS_DIR}/decoder)
target_link_libraries(sv_decoder_expected PRIVATE sorvinedec_pipeline)

add_executable(sv_page_record
  ${SV_WINDOWS_DIR}/page/page_record.cpp
  ${SV_WINDOWS_DIR}/page/page_host.cpp
  ${SV_WINDOWS_DIR}/page/test_filter.cpp
  ${SV_WINDOWS_DIR}/page/ks_recording.cpp)
set_target_properties(sv_page_record PROPERTIES
  OUTPUT_NAME sv-page-record RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_include_directories(sv_page_record PRIVATE ${PROJECT_SOURCE_DIR}/proppages)
target_link_libraries(sv_page_record PRIVATE
  platform_ksproxy_setup platform_dshow_setup rig platform_ksproxy_headers platform_ui)
target_compile_definitions(sv_page_record PRIVATE
  SV_PRP_MODULE="$<TARGET_FILE:SorvinePrp>"
  SV_DRIVER_MODULE="$<TARGET_FILE:SorvineCam>")
add_dependencies(sv_page_record SorvinePrp SorvineCam)
