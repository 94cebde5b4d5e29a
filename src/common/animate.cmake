# SPDX-License-Identifier: MIT
# karumia_animate: AnimateOpen / AnimateClose and the shared origin point.
add_library(karumia_animate STATIC ${CMAKE_CURRENT_LIST_DIR}/animate.cpp)
target_link_libraries(karumia_animate PUBLIC karumia_platform)
