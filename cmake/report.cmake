# perfwatch-report, the reader of performance.csv. It is not the recorder: it may use exceptions
# and the standard library freely, so perfwatch_no_exceptions stays out of it.

# Two header-only libraries from Debian: CLI11 for the command line, nlohmann-json for JSON.
# The cross build must not see the build host's C headers in /usr/include, so it gets a
# directory of its own that holds nothing but links to these two.
if(CMAKE_CROSSCOMPILING)
  set(report_headers ${CMAKE_BINARY_DIR}/host-headers)
  foreach(library CLI nlohmann)
    if(NOT EXISTS /usr/include/${library})
      message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/install-deps.sh")
    endif()
    file(MAKE_DIRECTORY ${report_headers})
    file(CREATE_LINK /usr/include/${library} ${report_headers}/${library} SYMBOLIC)
  endforeach()
  add_library(perfwatch_report_libraries INTERFACE)
  target_include_directories(perfwatch_report_libraries SYSTEM INTERFACE ${report_headers})
else()
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  add_library(perfwatch_report_libraries INTERFACE)
  target_link_libraries(perfwatch_report_libraries INTERFACE CLI11::CLI11
                        nlohmann_json::nlohmann_json)
endif()

# The portable core of the reader: reading, analysis, the output forms and the command line.
add_library(perfwatch_report_core STATIC
  report/chart_axis.cpp
  report/csv_export.cpp
  report/export_figures.cpp
  report/export_forms.cpp
  report/html_export.cpp
  report/html_text.cpp
  report/json_export.cpp
  report/log_line.cpp
  report/log_reader.cpp
  report/make_report.cpp
  report/markdown_export.cpp
  report/nice_ticks.cpp
  report/report_main.cpp
  report/run_selection.cpp
  report/series_thinning.cpp
  report/statistics.cpp
  report/summary.cpp
  report/summary_text.cpp
  report/svg_chart.cpp
  report/table_export.cpp
  report/text_encoding.cpp
  report/units.cpp)
target_include_directories(perfwatch_report_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(perfwatch_report_core PRIVATE PERFWATCH_VERSION="${PROJECT_VERSION}")
if(WIN32)
  # SSE2 arithmetic instead of the x87's wider registers, so that the same log gives the same
  # figures, to the last bit, as on Linux.
  target_compile_options(perfwatch_report_core PUBLIC -msse2 -mfpmath=sse)
endif()
# The log's header and time text come from the recorder's log/.
find_package(Threads REQUIRED)
target_link_libraries(perfwatch_report_core PUBLIC perfwatch_core perfwatch_report_libraries
                      Threads::Threads PRIVATE perfwatch_warnings)

if(WIN32)
  set(report_platform report/terminal_win32.cpp)
else()
  set(report_platform report/terminal_posix.cpp)
endif()
add_executable(perfwatch-report report/main.cpp ${report_platform})
target_link_libraries(perfwatch-report PRIVATE perfwatch_report_core perfwatch_warnings)
if(WIN32)
  # A console program, with no DLL but the system's own.
  target_link_options(perfwatch-report PRIVATE -static -s)
else()
  target_link_options(perfwatch-report PRIVATE -static-libstdc++ -static-libgcc)
endif()

# Windows: the manifest (windres), and the 4 GB of address space that a 32-bit program gets on
# 64-bit Windows, not 2 GB.
if(WIN32)
  target_sources(perfwatch-report PRIVATE report/perfwatch_report_win32.rc)
  set_source_files_properties(report/perfwatch_report_win32.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/report/perfwatch_report_win32.manifest)
  target_link_options(perfwatch-report PRIVATE -Wl,--large-address-aware)
endif()

if(PERFWATCH_TESTS)
  # One test binary for the reader, beside the recorder's; GoogleTest comes from tests.cmake.
  add_executable(perfwatch_report_tests
    report/chart_axis_test.cpp
    report/csv_export_test.cpp
    report/html_export_test.cpp
    report/html_text_test.cpp
    report/json_export_test.cpp
    report/log_reader_test.cpp
    report/markdown_export_test.cpp
    report/nice_ticks_test.cpp
    report/report_main_test.cpp
    report/run_selection_test.cpp
    report/series_thinning_test.cpp
    report/statistics_test.cpp
    report/ordered_work_test.cpp
    report/summary_test.cpp
    report/table_export_test.cpp
    report/text_encoding_test.cpp
    report/units_test.cpp)
  target_link_libraries(perfwatch_report_tests PRIVATE perfwatch_report_core perfwatch_warnings
                        ${PERFWATCH_GTEST_MAIN})
  target_compile_definitions(perfwatch_report_tests PRIVATE
    PERFWATCH_VERSION="${PROJECT_VERSION}"
    PERFWATCH_REPORT_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/report/testdata")
  if(WIN32)
    target_sources(perfwatch_report_tests PRIVATE report/main_win32_test.cpp)
    target_link_options(perfwatch_report_tests PRIVATE -static)
  else()
    target_sources(perfwatch_report_tests PRIVATE report/main_posix_test.cpp)
    target_compile_definitions(perfwatch_report_tests PRIVATE
      PERFWATCH_BINARY="$<TARGET_FILE:perfwatch>"
      PERFWATCH_REPORT_BINARY="$<TARGET_FILE:perfwatch-report>"
      PERFWATCH_TEST_CHILD="$<TARGET_FILE:perfwatch-test-child>")
  endif()
  add_dependencies(perfwatch_report_tests perfwatch perfwatch-report)
  gtest_discover_tests(perfwatch_report_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${PERFWATCH_TEST_TIMEOUT})

  # The charts page: in headless Chromium on Linux, and the same page from the Windows build
  # (under Wine) as from the Linux one, which the linux preset builds beside it.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(html_fixture ${CMAKE_CURRENT_SOURCE_DIR}/report/testdata/html_runs.csv)
  if(CMAKE_CROSSCOMPILING)
    set(PERFWATCH_LINUX_REPORT ${CMAKE_CURRENT_SOURCE_DIR}/build/linux/perfwatch-report
        CACHE FILEPATH "The Linux build's perfwatch-report, for the Windows build's tests")
    add_test(NAME HtmlExportWineTest
             COMMAND Python3::Interpreter
                     ${CMAKE_CURRENT_SOURCE_DIR}/report/html_export_wine_test.py
                     ${PERFWATCH_LINUX_REPORT} ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:perfwatch-report> ${html_fixture}
                     ${CMAKE_CURRENT_BINARY_DIR}/html-wine-test)
    set_tests_properties(HtmlExportWineTest PROPERTIES TIMEOUT 300)
  else()
    add_test(NAME HtmlExportBrowserTest
             COMMAND Python3::Interpreter
                     ${CMAKE_CURRENT_SOURCE_DIR}/report/html_export_browser_test.py
                     $<TARGET_FILE:perfwatch-report> ${html_fixture}
                     ${CMAKE_CURRENT_BINARY_DIR}/html-browser-test)
    set_tests_properties(HtmlExportBrowserTest PROPERTIES TIMEOUT 300)
  endif()
endif()

if(PERFWATCH_FUZZ)
  add_executable(log_reader_fuzz report/log_reader_fuzz.cpp)
  target_link_libraries(log_reader_fuzz PRIVATE perfwatch_report_core perfwatch_warnings)
  target_link_options(log_reader_fuzz PRIVATE -fsanitize=fuzzer)
endif()
