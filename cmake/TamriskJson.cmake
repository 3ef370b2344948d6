# nlohmann_json::nlohmann_json, Debian's header-only JSON library. A cross
# build takes a copy of its headers alone: the build machine's include
# directory must not stand in for the target's.
if(TARGET nlohmann_json::nlohmann_json)
  # Already found for this directory.
elseif(CMAKE_CROSSCOMPILING)
  find_path(TAMRISK_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include
            NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
  set(_copy ${CMAKE_BINARY_DIR}/nlohmann-json)
  file(COPY ${TAMRISK_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${_copy})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_copy})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
