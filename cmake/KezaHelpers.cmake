# Build helpers shared by the product and the tests.

if(KEZA_WINDOWS)
  set(KEZA_TOOL_NAME KezaLauncherRecovery)
else()
  set(KEZA_TOOL_NAME keza-launcher-recovery)
endif()

function(keza_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KEZA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KEZA_WINDOWS)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE
      WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  endif()
endfunction()

if(KEZA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KEZA_WINDOWS)
  # Only libgcc, libstdc++, winpthread and zlib are linked in statically, so
  # the executables import nothing but system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The JSON header lives in /usr/include/nlohmann; exposing /usr/include
  # itself would let glibc headers shadow mingw's.
  set(KEZA_JSON_INCLUDE "${CMAKE_BINARY_DIR}/json-include")
  if(NOT EXISTS "${KEZA_JSON_INCLUDE}/nlohmann")
    file(MAKE_DIRECTORY "${KEZA_JSON_INCLUDE}")
    file(CREATE_LINK /usr/include/nlohmann "${KEZA_JSON_INCLUDE}/nlohmann" SYMBOLIC)
  endif()
endif()

function(keza_link_platform target)
  if(KEZA_WINDOWS)
    find_library(KEZA_ZLIB NAMES libz.a z REQUIRED)
    target_include_directories(${target} SYSTEM PUBLIC "${KEZA_JSON_INCLUDE}")
    target_link_libraries(${target} PUBLIC ${KEZA_ZLIB} winhttp bcrypt crypt32
      ntdll user32 shell32 ole32 advapi32)
  else()
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
    find_package(CURL REQUIRED)
    find_package(ZLIB REQUIRED)
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(${target} PUBLIC OpenSSL::Crypto CURL::libcurl
      ZLIB::ZLIB nlohmann_json::nlohmann_json)
  endif()
endfunction()

# Generates the build settings of one executable: the manifest endpoint and,
# on Linux, the embedded key as a byte array (a real RCDATA resource named
# "relay-public-key.pem" on Windows).
function(keza_build_config target uri pem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}-config")
  file(MAKE_DIRECTORY "${out}")
  set(KEZA_CONFIG_URI "${uri}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_config.cpp.in"
                 "${out}/build_config.cpp" @ONLY)
  target_sources(${target} PRIVATE "${out}/build_config.cpp")
  if(KEZA_WINDOWS)
    file(TO_CMAKE_PATH "${pem}" KEZA_CONFIG_PEM)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/resources.rc.in"
                   "${out}/resources.rc" @ONLY)
    target_sources(${target} PRIVATE "${out}/resources.rc")
    set_property(SOURCE "${out}/resources.rc" APPEND PROPERTY OBJECT_DEPENDS "${pem}")
  else()
    add_custom_command(OUTPUT "${out}/embedded_key.cpp"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${pem} -DOUTPUT=${out}/embedded_key.cpp
              -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
      DEPENDS "${pem}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}/embedded_key.cpp")
  endif()
endfunction()

# keza_add_tool(<target> OUTPUT_NAME <name> URI <uri> PEM <file>)
function(keza_add_tool target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;URI;PEM" "" ${ARGN})
  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main.cpp")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  target_link_libraries(${target} PRIVATE keza)
  keza_warnings(${target})
  keza_build_config(${target} "${ARG_URI}" "${ARG_PEM}")
endfunction()
