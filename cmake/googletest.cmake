# GoogleTest for the test binaries, as the target perfwatch_gtest_main: Debian's package, or on a
# cross build its sources built with the cross compiler. Included by each file that builds tests.
include_guard(GLOBAL)
include(GoogleTest)

add_library(perfwatch_gtest_main INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_link_libraries(perfwatch_gtest_main INTERFACE gtest_main)
else()
  find_package(GTest REQUIRED)
  target_link_libraries(perfwatch_gtest_main INTERFACE GTest::gtest_main)
endif()

# The tests' own code is compiled lightly: optimised as far as -O1, which keeps its loops fast
# under a sanitizer, with debug information of lines only, which is what a sanitizer's or a
# debugger's backtrace shows. It halves the build of a test file, which is most of the build;
# what the tests test is in the libraries, built as the preset says.
target_compile_options(perfwatch_gtest_main INTERFACE -O1 -g1)
