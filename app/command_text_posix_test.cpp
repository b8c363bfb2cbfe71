// The command line's text on Linux: comments in UTF-8, names as they are.

#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"

namespace {

TEST(CommandTextPosixTest, CommentsKeepWholeUtf8AndNamesKeepTheirExe) {
  struct Case {
    const char* why;
    std::string line;
    std::string name;
    std::string comment;
  };
  const std::string x253(253, 'x');
  const std::string x254(254, 'x');
  const Case cases[] = {
      {"a character that would end past 255 bytes is left out whole",
       "-proc a -text " + x254 + "\xC3\xA9", "a", x254},
      {"one that ends at 255 bytes is kept", "-proc a -text " + x253 + "\xC3\xA9", "a",
       x253 + "\xC3\xA9"},
      {"a program may be called name.exe, as Wine's are", "-proc hog.exe -text x", "hog.exe", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RunSettings settings;
    ParseCommandLine(c.line.c_str(), &settings);
    EXPECT_EQ(settings.processName, c.name);
    EXPECT_EQ(settings.commentText, c.comment);
  }
}

}  // namespace
