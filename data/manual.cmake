# SPDX-License-Identifier: MIT
# Run by the install: the manual pages name the help page where this install
# puts it (the prefix given to `cmake --install`, or /usr for the package,
# which CPack installs under its DESTDIR), and go into place compressed.
# Set by data/CMakeLists.txt: KARUMIA_MANUALS (the pages of the build, a
# folder per language), KARUMIA_MAN_DIR and KARUMIA_HELP_DIR (as the install
# rules take them, relative to the prefix or absolute).
foreach(_dir KARUMIA_HELP_DIR KARUMIA_MAN_DIR)
  if(NOT IS_ABSOLUTE "${${_dir}}")
    set(${_dir} "${CMAKE_INSTALL_PREFIX}/${${_dir}}")
  endif()
endforeach()
# In roff a backslash starts an escape, and a path's "-" is a minus sign, not a hyphen.
set(_page "${KARUMIA_HELP_DIR}/index.html")
string(REPLACE "\\" "\\e" _page "${_page}")
string(REPLACE "-" "\\-" _page "${_page}")
foreach(_language en ja)
  set(_folder man1)
  if(_language STREQUAL "ja")
    set(_folder ja/man1)
  endif()
  file(READ "${KARUMIA_MANUALS}/${_language}/karumia.1" _text)
  string(REPLACE "@KARUMIA_HELP_PAGE@" "${_page}" _text "${_text}")
  set(_installed "${KARUMIA_MAN_DIR}/${_folder}/karumia.1")
  set(_file "$ENV{DESTDIR}${_installed}")
  message(STATUS "Installing: ${_file}.gz")
  file(WRITE "${_file}" "${_text}")
  file(CHMOD "${_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # -n: no name or time stamp in the header, so the package builds the same twice.
  execute_process(COMMAND gzip -9nf "${_file}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "gzip of ${_file} failed: ${_status}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_installed}.gz")
endforeach()
