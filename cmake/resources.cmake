# gw_embed_resources(TARGET <target> RESOURCES "TYPE:NAME=PATH" ...)
# Embeds files at build time as resources of the running executable (winhost/resources.h):
# TYPE is a number (10 = RT_RCDATA, 3 = RT_ICON) or a text, NAME a text, PATH relative to the
# calling folder or absolute. A library target passes the resources on to every executable
# that links it (static initialisers in an archive would otherwise be dropped by the linker).
set(GW_EMBED_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed-resources.cmake")

function(gw_embed_resources)
  cmake_parse_arguments(ARG "" "TARGET" "RESOURCES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_RESOURCES)
    message(FATAL_ERROR "gw_embed_resources(TARGET <target> RESOURCES \"TYPE:NAME=PATH\" ...)")
  endif()
  set(types)
  set(names)
  set(paths)
  foreach(resource IN LISTS ARG_RESOURCES)
    if(NOT resource MATCHES "^([^:]+):([^=]+)=(.+)$")
      message(FATAL_ERROR "gw_embed_resources: \"${resource}\" is not TYPE:NAME=PATH")
    endif()
    list(APPEND types "${CMAKE_MATCH_1}")
    list(APPEND names "${CMAKE_MATCH_2}")
    get_filename_component(path "${CMAKE_MATCH_3}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND paths "${path}")
  endforeach()

  set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-embedded-resources.cpp")
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-embedded-resources.cmake")
  # Rewritten only when it changes, so a configure run does not force the sources to rebuild.
  file(WRITE "${listing}.in"
       "set(EMBED_TYPES [==[${types}]==])\nset(EMBED_NAMES [==[${names}]==])\nset(EMBED_PATHS [==[${paths}]==])\n")
  configure_file("${listing}.in" "${listing}" COPYONLY)
  string(MAKE_C_IDENTIFIER "gw_resource_${ARG_TARGET}" symbol_prefix)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DLISTING_FILE=${listing}" "-DSYMBOL_PREFIX=${symbol_prefix}" "-DOUTPUT=${output}"
            -P "${GW_EMBED_RESOURCES_SCRIPT}"
    DEPENDS ${paths} "${listing}" "${GW_EMBED_RESOURCES_SCRIPT}"
    COMMENT "Embedding resources into ${ARG_TARGET}"
    VERBATIM)

  get_target_property(type ${ARG_TARGET} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${ARG_TARGET} PRIVATE "${output}")
  else()
    add_library(${ARG_TARGET}_embedded_resources OBJECT "${output}")
    target_link_libraries(${ARG_TARGET}_embedded_resources PRIVATE winhost)
    target_sources(${ARG_TARGET} INTERFACE "$<TARGET_OBJECTS:${ARG_TARGET}_embedded_resources>")
  endif()
endfunction()
