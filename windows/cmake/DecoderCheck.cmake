# The decoder module for x86-64 Windows and the program that checks it in
# Wine's graph with a Bayer source of ours.
set(SV_DECODER ${SV_ROOT}/decoder)

add_executable(sv_decoder_wine
  decoder/decoder_wine.cpp
  decoder/bayer_source.cpp)
set_target_properties(sv_decoder_wine PROPERTIES OUTPUT_NAME sv-decoder-wine)
target_include_directories(sv_decoder_wine PRIVATE decoder)
target_link_libraries(sv_decoder_wine PRIVATE sv_baseclasses)

# SorvineDec.dll from the decoder's own sources, with the base classes and
# the imaging library linked in; it exports only its Dll* entry points.
file(GLOB SV_DECODER_SOURCES CONFIGURE_DEPENDS ${SV_DECODER}/src/*.cpp)
sv_module_resources(SV_DECODER_RESOURCES ${SV_DECODER})
add_library(SorvineDec MODULE ${SV_DECODER_SOURCES} ${SV_DECODER_RESOURCES} modules/SorvineDec.def)
set_target_properties(SorvineDec PROPERTIES PREFIX "" OUTPUT_NAME SorvineDec)
target_include_directories(SorvineDec PRIVATE ${SV_DECODER}/src)
target_link_libraries(SorvineDec PRIVATE sv_baseclasses imaging)
