#include "sampling/procfs_text.h"

#include <cstring>

namespace {

struct Cursor {
  const char* at;
  const char* end;
};

bool StartsWith(const char* at, const char* end, const char* prefix) {
  size_t length = std::strlen(prefix);
  return static_cast<size_t>(end - at) >= length && std::memcmp(at, prefix, length) == 0;
}

// Reads a non-negative decimal after blanks; false without digits or on overflow.
bool ReadDecimal(Cursor* cursor, int64_t* value) {
  while (cursor->at < cursor->end && (*cursor->at == ' ' || *cursor->at == '\t')) {
    ++cursor->at;
  }
  const char* start = cursor->at;
  int64_t total = 0;
  for (; cursor->at < cursor->end && *cursor->at >= '0' && *cursor->at <= '9'; ++cursor->at) {
    int digit = *cursor->at - '0';
    if (total > (INT64_MAX - digit) / 10) {
      return false;
    }
    total = total * 10 + digit;
  }
  *value = total;
  return cursor->at != start;
}

// "<n> kB" in bytes.
bool ReadKilobytes(Cursor* cursor, int64_t* bytes) {
  int64_t kilobytes = 0;
  if (!ReadDecimal(cursor, &kilobytes) || kilobytes > INT64_MAX / 1024) {
    return false;
  }
  *bytes = kilobytes * 1024;
  return true;
}

}  // namespace

ProcStatus ParseProcStatus(const char* text, size_t size) {
  ProcStatus status;
  bool hasData = false;
  bool hasStack = false;
  int64_t data = 0;
  int64_t stack = 0;
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    const char* lineEnd =
        static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (lineEnd == nullptr) {
      lineEnd = end;
    }
    const char* colon =
        static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
    if (colon != nullptr) {
      Cursor value{colon + 1, lineEnd};
      if (StartsWith(line, colon, "Name") && colon - line == 4) {
        if (value.at < lineEnd && *value.at == '\t') {
          ++value.at;
        }
        status.name = value.at;
        status.nameSize = static_cast<size_t>(lineEnd - value.at);
      } else if (StartsWith(line, colon, "State") && colon - line == 5) {
        while (value.at < lineEnd && (*value.at == ' ' || *value.at == '\t')) {
          ++value.at;
        }
        status.state = value.at < lineEnd ? *value.at : '\0';
      } else if (StartsWith(line, colon, "VmRSS") && colon - line == 5) {
        status.hasWorkingSet = ReadKilobytes(&value, &status.workingSet);
      } else if (StartsWith(line, colon, "VmData") && colon - line == 6) {
        hasData = ReadKilobytes(&value, &data);
      } else if (StartsWith(line, colon, "VmStk") && colon - line == 5) {
        hasStack = ReadKilobytes(&value, &stack);
      } else if (StartsWith(line, colon, "Threads") && colon - line == 7) {
        status.hasThreadCount = ReadDecimal(&value, &status.threadCount);
      }
    }
    line = lineEnd + 1;
  }
  if (hasData && hasStack && data <= INT64_MAX - stack) {
    status.hasPrivateBytes = true;
    status.privateBytes = data + stack;
  }
  return status;
}

bool ParseProcStat(const char* text, size_t size, char* state, uint64_t* startTime) {
  const char* close = nullptr;
  for (size_t i = size; i > 0; --i) {
    if (text[i - 1] == ')') {
      close = text + i - 1;
      break;
    }
  }
  if (close == nullptr) {
    return false;
  }
  Cursor cursor{close + 1, text + size};
  // Field 3, then fields 4 to 21 skipped, then 22.
  if (cursor.end - cursor.at < 3 || cursor.at[0] != ' ') {
    return false;
  }
  *state = cursor.at[1];
  cursor.at += 2;
  for (int field = 4; field < 22; ++field) {
    if (cursor.at >= cursor.end || *cursor.at != ' ') {
      return false;
    }
    ++cursor.at;
    while (cursor.at < cursor.end && *cursor.at != ' ') {
      ++cursor.at;
    }
  }
  int64_t start = 0;
  if (!ReadDecimal(&cursor, &start)) {
    return false;
  }
  *startTime = static_cast<uint64_t>(start);
  return true;
}

void ProcessNameOf(const char* comm, size_t commSize, const char* cmdline, size_t cmdlineSize,
                   const char** name, size_t* nameSize) {
  *name = comm;
  *nameSize = commSize;
  if (commSize != kCommLimit) {
    return;
  }
  const char* argumentEnd = static_cast<const char*>(std::memchr(cmdline, '\0', cmdlineSize));
  size_t argumentSize =
      argumentEnd == nullptr ? cmdlineSize : static_cast<size_t>(argumentEnd - cmdline);
  const char* fileName = cmdline;
  for (size_t i = 0; i < argumentSize; ++i) {
    if (cmdline[i] == '/') {
      fileName = cmdline + i + 1;
    }
  }
  size_t fileNameSize = argumentSize - static_cast<size_t>(fileName - cmdline);
  if (fileNameSize >= kCommLimit && std::memcmp(fileName, comm, kCommLimit) == 0) {
    *name = fileName;
    *nameSize = fileNameSize;
  }
}
