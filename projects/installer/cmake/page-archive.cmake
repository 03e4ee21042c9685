# gw_zip_folder(OUTPUT <zip> FOLDER <dir> [EXTRA <path in zip>=<file> ...]): a zip of every file
# below the folder, by relative path, plus files from elsewhere (such as the system's fonts).
function(gw_zip_folder)
  cmake_parse_arguments(ARG "" "OUTPUT;FOLDER" "EXTRA" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${ARG_FOLDER}" "${ARG_FOLDER}/*")
  set(stage "${ARG_OUTPUT}.stage")
  set(inputs)
  foreach(file IN LISTS files)
    list(APPEND inputs "${ARG_FOLDER}/${file}")
  endforeach()
  set(copy_extras)
  foreach(extra IN LISTS ARG_EXTRA)
    string(FIND "${extra}" "=" split)
    string(SUBSTRING "${extra}" 0 ${split} name)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${extra}" ${split} -1 source)
    list(APPEND files "${name}")
    list(APPEND inputs "${source}")
    list(APPEND copy_extras COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${stage}/${name}")
  endforeach()
  list(SORT files)
  add_custom_command(OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}" "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ARG_FOLDER}" "${stage}"
    ${copy_extras}
    COMMAND "${CMAKE_COMMAND}" -E chdir "${stage}" "${CMAKE_COMMAND}" -E tar cf "${ARG_OUTPUT}" --format=zip -- ${files}
    DEPENDS ${inputs}
    VERBATIM)
endfunction()

# gw_page_archive(NAME <object library> FOLDER <pages folder> [EXTRA ...]): the pages as the
# program's page archive; link the object library into the executable that shows them.
set(GW_EMBED_PAGE_ARCHIVE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed-page-archive.cmake")
function(gw_page_archive)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "EXTRA" ${ARGN})
  set(zip "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.zip")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.cpp")
  gw_zip_folder(OUTPUT "${zip}" FOLDER "${ARG_FOLDER}" EXTRA ${ARG_EXTRA})
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${zip}" "-DOUTPUT=${source}" -P "${GW_EMBED_PAGE_ARCHIVE_SCRIPT}"
    DEPENDS "${zip}" "${GW_EMBED_PAGE_ARCHIVE_SCRIPT}"
    VERBATIM)
  # The source includes the zip's bytes by name: rebuild it when they change. A unity batch would
  # drop that dependency, so it compiles alone.
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${zip}" SKIP_UNITY_BUILD_INCLUSION ON)
  add_library(${ARG_NAME} OBJECT "${source}")
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
endfunction()
