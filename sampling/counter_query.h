#pragma once

#include <cstdint>

// A live query over performance counters of running processes, after the counter service that
// Windows offers. Implemented by the platforms: counter_query_pdh.cpp on Windows,
// counter_query_procfs.cpp on Linux.
struct CounterQuery;
struct Counter;

// A query with no counters yet; null when it cannot be opened.
CounterQuery* OpenCounterQuery();

// Adds a counter by its full path in English, "\Process(INSTANCE)\COUNTER", whatever the
// display language of the system. Adding succeeds for an instance that is not running; its
// readings then fail. false: no such counter (*counter left alone).
bool AddCounter(CounterQuery* query, const char* path, Counter** counter);

// Refreshes every counter of the query in one collection. false when nothing could be
// collected.
bool CollectCounterData(CounterQuery* query);

// The counter's value from the last collection: bytes for memory, a count for threads. false
// when it could not be read in that collection (no such process, or the value is missing).
bool ReadCounterValue(Counter* counter, int64_t* value);

// The process that answered for a counter's instance in a collection.
struct CounterProcess {
  uint32_t id = 0;         // its process ID; 0 when no process answered
  uint64_t startTime = 0;  // tells apart two processes that had the same ID in turn
};

// Which process the counter's values of the last collection came from. false when the counter
// service does not tell (*process left alone).
bool ReadCounterProcess(Counter* counter, CounterProcess* process);

// Closes the query and its counters.
void CloseCounterQuery(CounterQuery* query);
