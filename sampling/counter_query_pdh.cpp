// The counter service on Windows: the Performance Data Helper, with live data.

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <cstdlib>

#include "sampling/counter_query.h"

struct CounterQuery {
  PDH_HQUERY query;
};

// A Counter* is the PDH counter handle itself.
namespace {

PDH_HCOUNTER HandleOf(Counter* counter) { return reinterpret_cast<PDH_HCOUNTER>(counter); }

}  // namespace

CounterQuery* OpenCounterQuery() {
  PDH_HQUERY query = nullptr;
  if (PdhOpenQueryA(nullptr, 0, &query) != ERROR_SUCCESS) {
    return nullptr;
  }
  CounterQuery* opened = static_cast<CounterQuery*>(std::malloc(sizeof(CounterQuery)));
  if (opened != nullptr) {
    opened->query = query;
  } else {
    PdhCloseQuery(query);
  }
  return opened;
}

bool AddCounter(CounterQuery* query, const char* path, Counter** counter) {
  PDH_HCOUNTER handle = nullptr;
  // The paths are English; PdhAddCounterA would take them in the display language of the
  // machine, and find no "Working Set" on a German or a Japanese Windows.
  if (query == nullptr || PdhAddEnglishCounterA(query->query, path, 0, &handle) != ERROR_SUCCESS) {
    return false;
  }
  *counter = reinterpret_cast<Counter*>(handle);
  return true;
}

bool CollectCounterData(CounterQuery* query) {
  return query != nullptr && PdhCollectQueryData(query->query) == ERROR_SUCCESS;
}

bool ReadCounterValue(Counter* counter, int64_t* value) {
  if (counter == nullptr) {
    return false;
  }
  DWORD type = 0;
  PDH_FMT_COUNTERVALUE reading{};
  // 64 bits: PDH_FMT_LONG wraps above 2 GiB. A missing instance is added without complaint and
  // fails here, with PDH_CSTATUS_NO_INSTANCE in the record.
  if (PdhGetFormattedCounterValue(HandleOf(counter), PDH_FMT_LARGE, &type, &reading) !=
          ERROR_SUCCESS ||
      (reading.CStatus != PDH_CSTATUS_VALID_DATA && reading.CStatus != PDH_CSTATUS_NEW_DATA)) {
    return false;
  }
  *value = reading.largeValue;
  return true;
}

// PDH gives values by instance name only; the "ID Process" counter would be a second reading,
// not the one the values came from.
bool ReadCounterProcess(Counter*, CounterProcess*) { return false; }

void CloseCounterQuery(CounterQuery* query) {
  if (query != nullptr) {
    PdhCloseQuery(query->query);
    std::free(query);
  }
}
