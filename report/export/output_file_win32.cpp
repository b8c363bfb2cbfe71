#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "report/export/output_file.h"
#include "report/text_encoding.h"

namespace {

// Paths are UTF-8 inside the report; Windows takes them in UTF-16 through its wide functions,
// so that a name outside the ANSI code page reaches the file system whole.
std::wstring Wide(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// A handle that answers questions about the file or directory at path, and changes nothing.
HANDLE OpenToAsk(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) {
    return std::nullopt;
  }
  return FileIdentity{information.dwVolumeSerialNumber,
                      uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow, ""};
}

// The directory of path, with its separator ("a\", "C:", "" for the current one), and the name
// in it.
std::pair<std::wstring, std::wstring> SplitPath(const std::wstring& path) {
  size_t separator = path.find_last_of(L"\\/:");
  if (separator == std::wstring::npos) {
    return {L"", path};
  }
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// The name as the file system compares names: without regard to case.
std::wstring FoldedName(const std::wstring& name) {
  if (name.empty()) {
    return name;
  }
  std::wstring folded(name.size(), L'\0');
  int length =
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()),
                   &folded[0], static_cast<int>(folded.size()));
  return length > 0 ? folded.substr(0, static_cast<size_t>(length)) : name;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  std::wstring wide = Wide(path);
  HANDLE handle = OpenToAsk(wide);
  if (handle != INVALID_HANDLE_VALUE) {
    // NUL and CON have none.
    std::optional<FileIdentity> identity =
        GetFileType(handle) == FILE_TYPE_CHAR ? std::nullopt : IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
  }
  auto [directory, name] = SplitPath(wide);
  handle = OpenToAsk(directory.empty() ? L"." : directory);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<FileIdentity> identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  if (identity) {
    identity->name = Narrow(FoldedName(name));
  }
  return identity;
}

std::optional<FileIdentity> StandardInputIdentity() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  return IdentityOfHandle(input);
}

std::optional<FileIdentity> StandardOutputIdentity() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE ||
      GetFileType(output) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  return IdentityOfHandle(output);
}

bool NamesStandardOutput(const std::string& path) {
  // Windows finds the console under its name in any directory and with any extension
  // ("con.txt"), as far as its version does: the full path that it makes of the name says whether
  // it takes it for the device. A program without a console, as a CI job's may be, cannot open
  // the device at all; standard output is where its text is seen.
  const std::wstring wide = Wide(path);
  const std::wstring name = FoldedName(wide);
  if (name == L"CONOUT$" || name == L"\\\\.\\CONOUT$") {
    return true;
  }
  wchar_t full[16];
  const DWORD length = GetFullPathNameW(wide.c_str(), 16, full, nullptr);
  if (length == 0 || length >= 16) {
    return false;
  }
  const std::wstring device = FoldedName(std::wstring(full, length));
  return device == L"\\\\.\\CON" || device == L"\\\\.\\CONOUT$";
}

ExportStream OpenExportStream(const std::string& path) {
  ExportStream opened;
  std::wstring wide = Wide(path);
  HANDLE existing = OpenToAsk(wide);
  if (existing != INVALID_HANDLE_VALUE) {
    DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION information{};
    bool directory = GetFileInformationByHandle(existing, &information) != 0 &&
                     (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(existing);
    // NUL, CON and pipes are written as they are.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      opened.file = _wfopen(wide.c_str(), L"wb");
      if (opened.file == nullptr) {
        opened.failure = std::strerror(errno);
      }
      return opened;
    }
    if (directory) {
      opened.failure = std::strerror(EISDIR);
      return opened;
    }
    // The file is replaced only at the end: whether it may be written is asked now. A file that
    // is read-only, or that another program holds without sharing, fails here.
    HANDLE writable = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable == INVALID_HANDLE_VALUE) {
      opened.failure = Win32ErrorText(GetLastError());
      return opened;
    }
    CloseHandle(writable);
  }
  opened.target = path;
  auto [directory, name] = SplitPath(wide);
  for (int serial = 0;; ++serial) {
    std::wstring temporary = directory + L"." + name + L"." +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(serial);
    int fd = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST && serial < 100) {
        continue;
      }
      opened.failure = std::strerror(errno);
      return opened;
    }
    opened.file = _fdopen(fd, "wb");
    if (opened.file == nullptr) {
      opened.failure = std::strerror(errno);
      _close(fd);
      _wunlink(temporary.c_str());
      return opened;
    }
    opened.temporary = Narrow(temporary);
    return opened;
  }
}

std::string RenameExport(const std::string& temporary, const std::string& target) {
  if (MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    return Win32ErrorText(GetLastError());
  }
  return "";
}

void RemoveExport(const std::string& temporary) { DeleteFileW(Wide(temporary).c_str()); }

void DeferStopSignals(std::atomic<bool>*) {}
