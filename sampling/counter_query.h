#pragma once

#include <cstdint>

// A live query over performance counters of running processes, after the counter service that
// Windows offers. Implemented by the platforms: counter_query_pdh.cpp on Windows,
// counter_query_procfs.cpp on Linux.
struct CounterQuery;
struct Counter;

// A query with no counters yet; null when it cannot be opened.
CounterQuery* OpenCounterQuery();

// Adds a counter by its full path, "\Process(INSTANCE)\COUNTER". Adding succeeds for an instance
// that is not running; its readings then fail. false: no such counter (*counter left alone).
bool AddCounter(CounterQuery* query, const char* path, Counter** counter);

// Refreshes every counter of the query in one collection. false when nothing could be
// collected.
bool CollectCounterData(CounterQuery* query);

// The counter's value from the last collection: bytes for memory, a count for threads. false
// when it could not be read in that collection (no such process, or the value is missing).
bool ReadCounterValue(Counter* counter, int64_t* value);

// Closes the query and its counters.
void CloseCounterQuery(CounterQuery* query);
