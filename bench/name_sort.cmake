# SPDX-License-Identifier: MIT
# name_sort_bench: the browser's name order on a folder-sized list of names.
add_executable(name_sort_bench ${CMAKE_CURRENT_LIST_DIR}/name_sort_bench.cpp)
target_link_libraries(name_sort_bench PRIVATE karumia_browser Qt6::Widgets)
set_target_properties(name_sort_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
