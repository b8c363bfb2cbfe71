#include <windows.h>

#include <string>
#include <tuple>
#include <utility>

#include "report/read/followed_file.h"
#include "report/text_encoding.h"

namespace {

HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// The volume and the file index of an open file: what tells one file from another that took its
// name.
std::pair<uint64_t, uint64_t> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0) {
    return {0, 0};
  }
  return {information.dwVolumeSerialNumber,
          (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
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
    // Shared for writing and deleting: the recorder writes the file while it is read, and a
    // file may take its name.
    file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    const DWORD error = GetLastError();
    // A recorder that shares nothing (an older perfwatch.exe) holds it: waited for too.
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
              error == ERROR_SHARING_VIOLATION;
    if (!missing) {
      failure = Win32ErrorText(error);
    }
    return false;
  }
  missing = false;
  handle = reinterpret_cast<intptr_t>(file);
  stream = GetFileType(file) != FILE_TYPE_DISK;
  if (!stream) {
    std::tie(device, inode) = IdentityOf(file);
  }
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
  if ((GetFileSizeEx(file, &fileSize) && fileSize.QuadPart < offset) || !StillThere()) {
    offset = 0;
    seen.clear();
    restarted = true;
  } else if (path != "-") {
    // A handle without access rights, which no recorder's sharing refuses and which refuses
    // no recorder, to ask which file has the name now.
    HANDLE named =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named != INVALID_HANDLE_VALUE) {
      const auto identity = IdentityOf(named);
      CloseHandle(named);
      if (identity.second != 0 && identity != std::make_pair(device, inode)) {
        // What the old file holds beyond the offset is read first, then the new one.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        if (ReadFile(file, data, room, &got, &at) && got > 0) {
          offset += got;
          Saw(data, got);
          return got;
        }
        Close();
        offset = 0;
        seen.clear();
        restarted = true;
        if (!Open()) {
          return 0;
        }
        file = HandleOf(handle);
      }
    }
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!ReadFile(file, data, room, &got, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) {
      failure = Win32ErrorText(error);
    }
    return 0;
  }
  offset += got;
  Saw(data, got);
  return got;
}

bool FollowedFile::StillThere() const {
  if (seen.empty()) {
    return true;
  }
  std::string there(seen.size(), '\0');
  const int64_t at = offset - static_cast<int64_t>(seen.size());
  OVERLAPPED from{};
  from.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  from.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  // A read that fails here fails again at once, and says so there.
  return !ReadFile(HandleOf(handle), &there[0], static_cast<DWORD>(there.size()), &got, &from) ||
         (got == there.size() && there == seen);
}

bool FollowedFile::Restarted() { return std::exchange(restarted, false); }

std::optional<std::pair<uint64_t, uint64_t>> FollowedFile::Identity() const { return std::nullopt; }

int64_t FollowedFile::SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &attributes) == 0 ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return 0;
  }
  return (static_cast<int64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}
