# SPDX-License-Identifier: MIT
# viewer_bench: the viewer opening a camera JPEG against one full decode of it.
if(TARGET karumia_viewer)
  add_executable(viewer_bench ${CMAKE_CURRENT_LIST_DIR}/viewer_bench.cpp)
  target_link_libraries(viewer_bench PRIVATE karumia_viewer karumia_appsettings)
endif()
