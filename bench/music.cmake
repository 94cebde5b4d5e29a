# SPDX-License-Identifier: MIT
# music_bench: one CD poll on the real layer, and decoding speed of MP3 and WAV.
add_executable(music_bench ${CMAKE_CURRENT_LIST_DIR}/music_bench.cpp)
target_link_libraries(music_bench PRIVATE karumia_music karumia_mci Qt6::Core)
target_include_directories(music_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(music_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
