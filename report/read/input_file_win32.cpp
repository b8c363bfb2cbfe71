#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "report/read/input_file.h"
#include "report/text_encoding.h"

namespace {

// The path as Windows takes it: UTF-16, so that a name outside the ANSI code page opens too.
std::wstring WidePath(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

bool InputFile::Open(const std::string& path) {
  Close();
  failure.clear();
  if (path == kStandardInput) {
    // Bytes as they are: the text mode would drop the CR of each CR LF and end at a Ctrl-Z.
    descriptor = _fileno(stdin);
    _setmode(descriptor, _O_BINARY);
    owned = false;
    return true;
  }
  const std::wstring wide = WidePath(path);
  descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    int error = errno;
    // Windows refuses to open a directory as a file, and says only "Permission denied".
    struct _stat64 status {};
    if (error == EACCES && _wstat64(wide.c_str(), &status) == 0 &&
        (status.st_mode & _S_IFDIR) != 0) {
      error = EISDIR;
    }
    failure = std::strerror(error);
    return false;
  }
  owned = true;
  return true;
}

size_t InputFile::Read(char* data, size_t size) {
  if (descriptor < 0 || size == 0 || !failure.empty()) {
    return 0;
  }
  int got = _read(descriptor, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
  if (got < 0) {
    failure = std::strerror(errno);
    return 0;
  }
  return static_cast<size_t>(got);
}

void InputFile::Close() {
  if (owned && descriptor >= 0) {
    _close(descriptor);
  }
  descriptor = -1;
  owned = false;
}
