# `format` rewrites the project's C++ sources in the style of .clang-format;
# `format-check` changes nothing and fails, naming each file and line, where
# a source differs from that style. Both need clang-format
# (scripts/packages/format.list).
find_program(TAMRISK_CLANG_FORMAT NAMES clang-format)
if(NOT TAMRISK_CLANG_FORMAT)
  message(STATUS "clang-format not found: no format and format-check targets")
  return()
endif()

set(_format_globs "")
foreach(dir trace engine midi window_logic binding ui tools tests bench resources/generator)
  list(APPEND _format_globs ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE TAMRISK_FORMAT_SOURCES CONFIGURE_DEPENDS ${_format_globs})
list(SORT TAMRISK_FORMAT_SOURCES)

add_custom_target(format
  COMMAND ${TAMRISK_CLANG_FORMAT} --style=file -i ${TAMRISK_FORMAT_SOURCES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "clang-format: rewriting the sources"
  VERBATIM)
add_custom_target(format-check
  COMMAND ${TAMRISK_CLANG_FORMAT} --style=file --dry-run -Werror ${TAMRISK_FORMAT_SOURCES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "clang-format: checking the sources"
  VERBATIM)
