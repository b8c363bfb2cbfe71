/*
 * Checks on real temporary files that InputFile returns a file's bytes unchanged and gives the
 * reason when a path cannot be opened.
 */
#include "report/read/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;

std::string ReadAll(InputFile& input) {
  std::string content;
  // Smaller than the 8 bytes that the test writes, so the content takes more than one Read: at
  // most 7 bytes, then the rest.
  char buffer[7];
  for (size_t got; (got = input.Read(buffer, sizeof buffer)) > 0;) {
    content.append(buffer, got);
  }
  return content;
}

TEST(InputFileTest, ReadsAFileWhateverItsNameAndSaysWhyNot) {
  TempDir dir;
  // A name outside every single-byte code page: on Windows it opens only through the wide
  // functions.
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC \xCE\xA9.csv";
  const std::filesystem::path path = dir.path() / std::filesystem::u8path(name);
  // Binary, so that the CR LF pairs reach the disk unchanged on Windows too.
  std::ofstream(path, std::ios::binary) << "a,b\r\nc\r\n";
  InputFile input;
  ASSERT_TRUE(input.Open(path.u8string())) << input.Failure();
  EXPECT_EQ(ReadAll(input), "a,b\r\nc\r\n");
  EXPECT_EQ(input.Failure(), "");

  InputFile missing;
  EXPECT_FALSE(missing.Open(dir.File("missing.csv")));
  EXPECT_EQ(missing.Failure(), "No such file or directory");
  InputFile directory;
  EXPECT_FALSE(directory.Open(dir.path().u8string()));
  EXPECT_EQ(directory.Failure(), "Is a directory");
}

}  // namespace
