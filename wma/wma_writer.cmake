# The WMA writer's layer over FFmpeg (encoder, ASF muxer, sample conversion), its codec format
# list and codec search, linked into the WMA support module and its tests.
pkg_check_modules(WMAWRITERFFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
add_library(vlmwmawriter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/asf_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wma_codec_catalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wma_file_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wma_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wma_writer.cpp)
velmo_target_warnings(vlmwmawriter)
target_include_directories(vlmwmawriter PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vlmwmawriter PUBLIC vlmplatform PkgConfig::WMAWRITERFFMPEG)
set_target_properties(vlmwmawriter PROPERTIES CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
