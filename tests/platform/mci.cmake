# SPDX-License-Identifier: MIT
karumia_add_test(mci_commands_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mci_commands_test.cpp LIBS karumia_mci)
karumia_add_test(mci_playback_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mci_playback_test.cpp LIBS karumia_mci)
