#include <windows.h>

#include <string>
#include <utility>

#include "report/read/followed_file.h"
#include "report/text_encoding.h"

namespace {

HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Failed(DWORD error) {
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  return length > 0 ? std::string(text) : "error " + std::to_string(error);
}

}  // namespace

FollowedFile::FollowedFile(std::string name, int64_t from) : path(std::move(name)), offset(from) {}

FollowedFile::~FollowedFile() { Close(); }

void FollowedFile::Close() {
  if (handle != -1 && path != "-") {
    CloseHandle(HandleOf(handle));
  }
  handle = -1;
}

bool FollowedFile::Open() {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (path == "-") {
    file = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    // Shared for writing and deleting: the recorder writes the file while it is read, and may
    // replace it.
    std::u16string wide = Utf8ToUtf16(path);
    file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SHARING_VIOLATION) {
      failure = Failed(error);
    }
    return false;
  }
  handle = reinterpret_cast<intptr_t>(file);
  stream = GetFileType(file) != FILE_TYPE_DISK;
  return true;
}

size_t FollowedFile::ReadNew(char* data, size_t size) {
  if (!failure.empty() || ended || (handle == -1 && !Open())) {
    return 0;
  }
  HANDLE file = HandleOf(handle);
  const DWORD room = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  DWORD got = 0;
  if (stream) {
    DWORD available = 0;
    if (GetFileType(file) == FILE_TYPE_PIPE) {
      if (!PeekNamedPipe(file, nullptr, 0, nullptr, &available, nullptr)) {
        ended = true;
        return 0;
      }
      if (available == 0) {
        return 0;
      }
    }
    if (!ReadFile(file, data, available > 0 && available < room ? available : room, &got,
                  nullptr)) {
      ended = true;
      return 0;
    }
    ended = got == 0;
    return got;
  }
  LARGE_INTEGER fileSize;
  if (GetFileSizeEx(file, &fileSize) && fileSize.QuadPart < offset) {
    offset = 0;
    restarted = true;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!ReadFile(file, data, room, &got, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) {
      failure = Failed(error);
    }
    return 0;
  }
  offset += got;
  return got;
}

bool FollowedFile::Restarted() { return std::exchange(restarted, false); }

std::optional<std::pair<uint64_t, uint64_t>> FollowedFile::Identity() const { return std::nullopt; }
