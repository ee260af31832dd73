# Staged-write tests that need one system's own process or file facilities:
# the sources in tests/recovery/posix/ (Linux) or tests/recovery/win32/
# (Windows), built as a test binary of their own.
file(GLOB keza_stage_platform_sources CONFIGURE_DEPENDS
     "${CMAKE_CURRENT_LIST_DIR}/${KEZA_PLATFORM_DIR}/*.cpp")
if(keza_stage_platform_sources)
  set(keza_stage_platform_target keza-tests-recovery-${KEZA_PLATFORM_DIR})
  add_executable(${keza_stage_platform_target} ${keza_stage_platform_sources})
  target_link_libraries(${keza_stage_platform_target} PRIVATE
    keza keza_test_support GTest::gtest_main GTest::gmock)
  keza_warnings(${keza_stage_platform_target})
  keza_build_config(${keza_stage_platform_target}
    "${KEZA_TEST_MANIFEST_URI}" "${KEZA_TEST_PUBLIC_KEY}")
  gtest_discover_tests(${keza_stage_platform_target}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endif()
