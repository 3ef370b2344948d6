# tamrisk_gzip(<target> <file>...): gzips each file (a path in the build tree)
# beside itself as <file>.gz, the way Debian ships man pages and documents:
# best compression, no name or time stamp, so that the same file gives the
# same bytes.
function(tamrisk_gzip target)
  set(outputs)
  foreach(file IN LISTS ARGN)
    get_filename_component(dir ${file} DIRECTORY)
    get_filename_component(name ${file} NAME)
    add_custom_command(
      OUTPUT ${file}.gz
      COMMAND gzip -9 -n -k -f ${name}
      WORKING_DIRECTORY ${dir}
      DEPENDS ${file}
      VERBATIM)
    list(APPEND outputs ${file}.gz)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
