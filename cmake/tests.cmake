# The recorder's tests: one test binary per platform. Tests sit beside what they test, as
# name_test.cpp.
include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)

add_executable(perfwatch_tests
  app/command_line_test.cpp
  log/csv_field_test.cpp
  log/performance_log_test.cpp
  log/time_text_test.cpp
  sampling/counter_path_test.cpp
  sampling/counter_sampler_test.cpp
  sampling/process_sightings_test.cpp
  sampling/sampling_run_test.cpp)
target_link_libraries(perfwatch_tests PRIVATE perfwatch_core perfwatch_version perfwatch_warnings
                      perfwatch_gtest_main)

if(WIN32)
  target_sources(perfwatch_tests PRIVATE
    app/main_win32_test.cpp
    log/log_file_win32_test.cpp
    sampling/counter_query_pdh_test.cpp)
  target_link_libraries(perfwatch_tests PRIVATE perfwatch_windows_program)

  # The stand-in pdh.dll, in a directory of its own: beside perfwatch.exe it would take the place
  # of Wine's pdh in every other test. The test that wants it copies it; it is never installed.
  # Linked statically (libgcc too), so that it needs no DLL but the system's.
  add_library(pdh_standin MODULE testing/pdh_standin_win32.cpp testing/pdh_standin_win32.def)
  target_link_libraries(pdh_standin PRIVATE perfwatch_warnings perfwatch_no_exceptions)
  target_link_options(pdh_standin PRIVATE -static)
  set_target_properties(pdh_standin PROPERTIES
    OUTPUT_NAME pdh PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pdh-standin)

  # A test build of the program that a test can stop while its new log has only its temporary
  # name. Its own log_file_win32.cpp takes the place of the core's: the linker takes from an
  # archive only what is still missing. Never installed or zipped.
  add_executable(perfwatch-pausable WIN32 ${PERFWATCH_MAIN} log/log_file_win32.cpp)
  target_link_libraries(perfwatch-pausable PRIVATE perfwatch_core perfwatch_version
                        perfwatch_warnings perfwatch_no_exceptions)
  target_compile_definitions(perfwatch-pausable PRIVATE PERFWATCH_PAUSABLE_BUILD)
  target_link_libraries(perfwatch-pausable PRIVATE perfwatch_windows_program)
  add_dependencies(perfwatch_tests perfwatch perfwatch-pausable pdh_standin)
  set(test_timeout 120)

  # The comment's cut once more in a double-byte code page: Wine takes the ANSI code page from
  # the locale that it starts in, and the program under test inherits it.
  add_test(NAME PerfwatchWin32Test.CommentIsCutInTheAnsiCodePage/932
           COMMAND perfwatch_tests --gtest_filter=PerfwatchWin32Test.CommentIsCutInTheAnsiCodePage)
  set_tests_properties(PerfwatchWin32Test.CommentIsCutInTheAnsiCodePage/932 PROPERTIES
    ENVIRONMENT "LC_ALL=ja_JP.UTF-8;PERFWATCH_TEST_CODE_PAGE=932" TIMEOUT 120
    # Passed, not skipped or missed by the filter.
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\.")
else()
  add_executable(perfwatch-test-child testing/test_child_posix.cpp)
  target_link_libraries(perfwatch-test-child PRIVATE perfwatch_warnings Threads::Threads)
  # A fixture with a known shape: a sanitizer's own threads and shadow memory would change it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(perfwatch-test-child PRIVATE -fno-sanitize=all)
    target_link_options(perfwatch-test-child PRIVATE -fno-sanitize=all)
  endif()

  target_sources(perfwatch_tests PRIVATE
    app/command_text_posix_test.cpp
    app/main_posix_faults_test.cpp
    app/main_posix_test.cpp
    log/log_file_posix_test.cpp
    sampling/counter_query_procfs_test.cpp
    sampling/procfs_text_test.cpp)
  target_compile_definitions(perfwatch_tests PRIVATE
    PERFWATCH_BINARY="$<TARGET_FILE:perfwatch>"
    PERFWATCH_TEST_CHILD="$<TARGET_FILE:perfwatch-test-child>")
  add_dependencies(perfwatch_tests perfwatch perfwatch-test-child)
  set(test_timeout 60)
endif()

# Listed when the tests run, so that a cross build runs nothing on the build machine.
gtest_discover_tests(perfwatch_tests
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT ${test_timeout})
