# gw_zip_folder(OUTPUT <zip> FOLDER <dir>): a zip of every file below the folder, by relative path.
function(gw_zip_folder)
  cmake_parse_arguments(ARG "" "OUTPUT;FOLDER" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${ARG_FOLDER}" "${ARG_FOLDER}/*")
  list(SORT files)
  set(absolute)
  foreach(file IN LISTS files)
    list(APPEND absolute "${ARG_FOLDER}/${file}")
  endforeach()
  add_custom_command(OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARG_OUTPUT}" --format=zip -- ${files}
    WORKING_DIRECTORY "${ARG_FOLDER}"
    DEPENDS ${absolute}
    VERBATIM)
endfunction()

# gw_page_archive(NAME <object library> FOLDER <pages folder>): the pages as the program's page
# archive; link the object library into the executable that shows them.
set(GW_EMBED_PAGE_ARCHIVE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed-page-archive.cmake")
function(gw_page_archive)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "" ${ARGN})
  set(zip "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.zip")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.cpp")
  gw_zip_folder(OUTPUT "${zip}" FOLDER "${ARG_FOLDER}")
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${zip}" "-DOUTPUT=${source}" -P "${GW_EMBED_PAGE_ARCHIVE_SCRIPT}"
    DEPENDS "${zip}" "${GW_EMBED_PAGE_ARCHIVE_SCRIPT}"
    VERBATIM)
  add_library(${ARG_NAME} OBJECT "${source}")
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
endfunction()
