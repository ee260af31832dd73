# The download benchmark program that scripts/bench-download runs: it fetches
# the manifest and the package from a local release server through the
# release source and reports the time and its peak resident memory (Linux).
if(NOT KEZA_WINDOWS)
  add_executable(keza-release-bench
    "${CMAKE_CURRENT_SOURCE_DIR}/recovery/bench/release_bench.cpp")
  target_link_libraries(keza-release-bench PRIVATE keza)
  keza_warnings(keza-release-bench)
  keza_build_config(keza-release-bench "${KEZA_TEST_MANIFEST_URI}"
                    "${KEZA_TEST_PUBLIC_KEY}")
endif()
