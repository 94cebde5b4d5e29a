# SPDX-License-Identifier: MIT
# rebuild_bench: a folder change of the browser window against a one-thread
# baseline and vipsthumbnail.
if(TARGET karumia_thumbpipeline AND TARGET karumia_browser)
  find_package(JPEG REQUIRED)
  add_executable(rebuild_bench
    ${CMAKE_CURRENT_LIST_DIR}/rebuild_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rebuild_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rebuild_large.cpp)
  target_link_libraries(rebuild_bench PRIVATE karumia_browser karumia_thumbpipeline karumia_thumbfixtures JPEG::JPEG)
  set_target_properties(rebuild_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
