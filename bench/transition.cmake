# SPDX-License-Identifier: MIT
# transition_bench: one transition frame against a full-screen copy, and one whole step.
if(TARGET karumia_slideshow)
  add_executable(transition_bench ${CMAKE_CURRENT_LIST_DIR}/transition_bench.cpp)
  target_link_libraries(transition_bench PRIVATE karumia_slideshow karumia_surfaces
                        $<TARGET_NAME_IF_EXISTS:karumia_appsettings>)
  target_include_directories(transition_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
