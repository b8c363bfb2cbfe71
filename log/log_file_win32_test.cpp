#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>

#include "log/performance_log.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(LogFileWin32Test, AppendsPastTwoGibibytes) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  const LONGLONG kOldSize = (LONGLONG{3} << 30) + 5;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = kOldSize - 5;
  ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "last\n", 5, &written, nullptr));
  CloseHandle(file);

  {
    PerformanceLog log;
    ASSERT_TRUE(log.Open(path.c_str())) << log.FailureText();
    EXPECT_TRUE(log.WriteLine("new\r\n"));
  }

  file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, kOldSize + 5);
  ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  char tail[10] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, tail, sizeof tail, &got, nullptr));
  CloseHandle(file);
  EXPECT_EQ(std::string(tail, got), "last\nnew\r\n");
}

}  // namespace
