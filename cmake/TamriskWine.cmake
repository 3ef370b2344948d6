# Runs the Windows test programs of a cross build under Wine, in a prefix of
# the build's own (never the user's ~/.wine), without the Mono and Gecko
# installers a new prefix would otherwise offer.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
find_program(TAMRISK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT TAMRISK_WINE)
  message(STATUS "Wine not found: the Windows tests cannot run here")
  return()
endif()
set(TAMRISK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix the Windows tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env
  WINEPREFIX=${TAMRISK_WINEPREFIX}
  "WINEDLLOVERRIDES=mscoree,mshtml="
  WINEDEBUG=-all
  ${TAMRISK_WINE})
message(STATUS "Windows tests run with ${TAMRISK_WINE} in ${TAMRISK_WINEPREFIX}")
