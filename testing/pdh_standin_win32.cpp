// A pdh.dll for the tests only: it answers perfwatch.exe's PDH calls with readings that the test
// chooses, so that what the program makes of a reading can be checked under Wine, whose own PDH
// has no process counters. Wine loads it in place of its own when it sits beside the program.
// It is never shipped.
//
// Set in the environment of the program under test:
//   PDH_STANDIN_READINGS  the readings: rows separated by ';', one row per sample; in a row, one
//                         cell per counter in the order the counters were added, separated by
//                         blanks. A cell is
//                           a decimal       the value (signed 64-bit);
//                           noinstance      success, with CStatus PDH_CSTATUS_NO_INSTANCE;
//                           invalid         PDH_INVALID_DATA returned, the record untouched;
//                           noadd           the counter cannot be added: adding it fails with
//                                           PDH_CSTATUS_NO_COUNTER. A counter is added once,
//                                           so noadd in any row holds for the whole run.
//   PDH_STANDIN_ADDED     a file; every path given to PdhAddCounterA or PdhAddEnglishCounterA
//                         is appended to it, refused ones too, one per line ("\n") after the
//                         name of the function and ": ". A readings text that cannot be parsed
//                         is reported there as a line starting with "bad readings:", and the
//                         query then cannot be opened.
//
// What a sample is: perfwatch's sampler collects once when it is set up and once per sample.
// So the first PdhCollectQueryData of a query counts as its set-up and serves no row; row k
// answers the reads after collection k + 2, which is the k-th sample's. Reads before the second
// collection, and after the rows have run out, return PDH_INVALID_DATA, as reads of a counter
// that has no data yet do.
//
// One thread at a time: perfwatch calls PDH from its worker only.

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxCounters = 8;
constexpr int kMaxRows = 512;
constexpr uint32_t kQueryTag = 0x51445050u;    // "PPDQ"
constexpr uint32_t kCounterTag = 0x43445050u;  // "PPDC"

enum class CellKind : uint8_t { kValue, kNoInstance, kInvalid, kNoAdd };

struct Cell {
  CellKind kind;
  int64_t value;
};

struct StandinQuery;

struct StandinCounter {
  uint32_t tag;
  StandinQuery* query;
  int column;
};

struct StandinQuery {
  uint32_t tag;
  int collections;
  int rowCount;
  int columnCount;
  int added;
  Cell cells[kMaxRows][kMaxCounters];
  StandinCounter counters[kMaxCounters];
};

// Appends prefix, text and a line break to the file that PDH_STANDIN_ADDED names.
void Record(const char* prefix, const char* text) {
  char file[MAX_PATH];
  DWORD got = GetEnvironmentVariableA("PDH_STANDIN_ADDED", file, sizeof file);
  if (got == 0 || got >= sizeof file) {
    return;
  }
  HANDLE handle = CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  WriteFile(handle, prefix, static_cast<DWORD>(std::strlen(prefix)), &written, nullptr);
  WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  WriteFile(handle, "\n", 1, &written, nullptr);
  CloseHandle(handle);
}

// One cell of the readings: length bytes at text.
bool ParseCell(const char* text, size_t length, Cell* cell) {
  struct Word {
    const char* text;
    CellKind kind;
  };
  static const Word kWords[] = {{"noinstance", CellKind::kNoInstance},
                                {"invalid", CellKind::kInvalid},
                                {"noadd", CellKind::kNoAdd}};
  for (const Word& word : kWords) {
    if (std::strlen(word.text) == length && std::strncmp(text, word.text, length) == 0) {
      *cell = Cell{word.kind, 0};
      return true;
    }
  }
  char digits[32];
  if (length >= sizeof digits) {
    return false;
  }
  std::memcpy(digits, text, length);
  digits[length] = '\0';
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(digits, &end, 10);
  if (errno != 0 || end != digits + length || length == 0) {
    return false;
  }
  *cell = Cell{CellKind::kValue, value};
  return true;
}

// Fills the query's rows from the readings text; false when it does not parse, or when its rows
// differ in length.
bool ParseReadings(const char* text, StandinQuery* query) {
  int row = 0;
  int column = 0;
  for (const char* at = text;; ++at) {
    at += std::strspn(at, " \t\r\n");
    if (*at == ';' || *at == '\0') {
      if (column > 0) {
        if (row > 0 && column != query->columnCount) {
          return false;
        }
        query->columnCount = column;
        ++row;
      }
      column = 0;
      if (*at == '\0') {
        break;
      }
      continue;
    }
    size_t length = std::strcspn(at, " \t\r\n;");
    if (row >= kMaxRows || column >= kMaxCounters ||
        !ParseCell(at, length, &query->cells[row][column])) {
      return false;
    }
    ++column;
    at += length - 1;
  }
  query->rowCount = row;
  return true;
}

// Whether the counter of column is one that cannot be added.
bool RefusesColumn(const StandinQuery* query, int column) {
  for (int row = 0; row < query->rowCount; ++row) {
    if (query->cells[row][column].kind == CellKind::kNoAdd) {
      return true;
    }
  }
  return false;
}

// pdhmsg.h's codes are DWORDs; PDH_STATUS is signed.
PDH_STATUS Status(DWORD code) { return static_cast<PDH_STATUS>(code); }

StandinQuery* QueryOf(PDH_HQUERY handle) {
  StandinQuery* query = static_cast<StandinQuery*>(handle);
  return query != nullptr && query->tag == kQueryTag ? query : nullptr;
}

StandinCounter* CounterOf(PDH_HCOUNTER handle) {
  StandinCounter* counter = static_cast<StandinCounter*>(handle);
  return counter != nullptr && counter->tag == kCounterTag && QueryOf(counter->query) != nullptr
             ? counter
             : nullptr;
}

// Records function and path and gives the counter the next column; PDH_CSTATUS_NO_COUNTER for a
// noadd column. Both functions take the same paths here: the record tells them apart.
PDH_STATUS AddCounter(const char* function, PDH_HQUERY handle, LPCSTR path, PDH_HCOUNTER* counter) {
  StandinQuery* query = QueryOf(handle);
  if (query == nullptr) {
    return Status(PDH_INVALID_HANDLE);
  }
  if (path == nullptr || counter == nullptr) {
    return Status(PDH_INVALID_ARGUMENT);
  }
  Record(function, path);
  int column = query->added++;
  if (column >= kMaxCounters || RefusesColumn(query, column)) {
    return Status(PDH_CSTATUS_NO_COUNTER);
  }
  query->counters[column] = StandinCounter{kCounterTag, query, column};
  *counter = &query->counters[column];
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

// A query over the readings of PDH_STANDIN_READINGS; PDH_INVALID_ARGUMENT when they do not
// parse.
PDH_STATUS WINAPI PdhOpenQueryA(LPCSTR dataSource, DWORD_PTR, PDH_HQUERY* query) {
  // Live data only: a data source names a log file, which the stand-in does not read.
  if (query == nullptr || dataSource != nullptr) {
    return Status(PDH_INVALID_ARGUMENT);
  }
  StandinQuery* opened = static_cast<StandinQuery*>(std::calloc(1, sizeof(StandinQuery)));
  if (opened == nullptr) {
    return Status(PDH_MEMORY_ALLOCATION_FAILURE);
  }
  opened->tag = kQueryTag;
  DWORD size = GetEnvironmentVariableA("PDH_STANDIN_READINGS", nullptr, 0);
  char* readings = static_cast<char*>(std::calloc(size + 1u, 1));
  if (readings == nullptr) {
    std::free(opened);
    return Status(PDH_MEMORY_ALLOCATION_FAILURE);
  }
  if (size > 0) {
    GetEnvironmentVariableA("PDH_STANDIN_READINGS", readings, size);
  }
  bool parsed = ParseReadings(readings, opened);
  if (!parsed) {
    Record("bad readings: ", readings);
  }
  std::free(readings);
  if (!parsed) {
    std::free(opened);
    return Status(PDH_INVALID_ARGUMENT);
  }
  *query = opened;
  return ERROR_SUCCESS;
}

// A counter by a path in the display language of the system; see AddCounter.
PDH_STATUS WINAPI PdhAddCounterA(PDH_HQUERY handle, LPCSTR path, DWORD_PTR, PDH_HCOUNTER* counter) {
  return AddCounter("PdhAddCounterA: ", handle, path, counter);
}

// A counter by its English path; see AddCounter.
PDH_STATUS WINAPI PdhAddEnglishCounterA(PDH_HQUERY handle, LPCSTR path, DWORD_PTR,
                                        PDH_HCOUNTER* counter) {
  return AddCounter("PdhAddEnglishCounterA: ", handle, path, counter);
}

// Moves the query on to its next row, the first time to none (see above).
PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY handle) {
  StandinQuery* query = QueryOf(handle);
  if (query == nullptr) {
    return Status(PDH_INVALID_HANDLE);
  }
  ++query->collections;
  return ERROR_SUCCESS;
}

// The counter's cell in the row of the last collection, as a LARGE, LONG or DOUBLE.
PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER handle, DWORD format, LPDWORD type,
                                              PPDH_FMT_COUNTERVALUE value) {
  StandinCounter* counter = CounterOf(handle);
  if (counter == nullptr) {
    return Status(PDH_INVALID_HANDLE);
  }
  if (value == nullptr) {
    return Status(PDH_INVALID_ARGUMENT);
  }
  const StandinQuery* query = counter->query;
  int row = query->collections - 2;
  if (row < 0 || row >= query->rowCount || counter->column >= query->columnCount) {
    return Status(PDH_INVALID_DATA);
  }
  const Cell& cell = query->cells[row][counter->column];
  if (cell.kind == CellKind::kInvalid) {
    return Status(PDH_INVALID_DATA);
  }
  if (type != nullptr) {
    *type = PERF_COUNTER_LARGE_RAWCOUNT;
  }
  value->CStatus =
      cell.kind == CellKind::kNoInstance ? PDH_CSTATUS_NO_INSTANCE : PDH_CSTATUS_VALID_DATA;
  int64_t reading = cell.kind == CellKind::kValue ? cell.value : 0;
  if ((format & PDH_FMT_LARGE) != 0) {
    value->largeValue = reading;
  } else if ((format & PDH_FMT_LONG) != 0) {
    // Only the low 32 bits fit, as a caller asking for a LONG would find.
    value->longValue = static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(reading)));
  } else if ((format & PDH_FMT_DOUBLE) != 0) {
    value->doubleValue = static_cast<double>(reading);
  } else {
    return Status(PDH_INVALID_ARGUMENT);
  }
  return ERROR_SUCCESS;
}

// Frees the query and with it its counters.
PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY handle) {
  StandinQuery* query = QueryOf(handle);
  if (query == nullptr) {
    return Status(PDH_INVALID_HANDLE);
  }
  query->tag = 0;
  std::free(query);
  return ERROR_SUCCESS;
}

}  // extern "C"
