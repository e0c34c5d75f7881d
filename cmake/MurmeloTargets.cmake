# Shared compile settings and the source globbing used by every layer.
# Each layer collects the sources of its folders, so adding a file to a
# subsystem folder needs no edit here (re-run cmake: CONFIGURE_DEPENDS).

add_library(murmelo_options INTERFACE)
target_compile_options(murmelo_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(murmelo_options INTERFACE
  QT_NO_KEYWORDS
  MURMELO_VERSION="${PROJECT_VERSION}")
target_include_directories(murmelo_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(MURMELO_SANITIZE)
  target_compile_options(murmelo_options INTERFACE -fsanitize=${MURMELO_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(murmelo_options INTERFACE -fsanitize=${MURMELO_SANITIZE})
endif()

# murmelo_collect_sources(<out-var> <folder>... [EXCLUDE <regex>...])
function(murmelo_collect_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(result)
  foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
      ${PROJECT_SOURCE_DIR}/src/${folder}/*.h
      ${PROJECT_SOURCE_DIR}/src/${folder}/*.c)
    list(APPEND result ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER result EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
