#pragma once

#include "sampling/run_clock.h"
#include "sampling/run_notices.h"
#include "sampling/run_settings.h"

struct RunOutcome {
  int exitCode = 0;
  // One line for the user when exitCode is not 0, empty otherwise.
  char message[512] = {};
};

// Performs one run: samples the process named in settings and appends a line per sample to the
// log logFileName, created with its header when missing. The first line, with the comment, is
// written at once, the next after 500 ms, each later one intervalMs after the one before, and a
// last pause follows the last line. Returns when the run is over; the caller then ends the
// process with the outcome. Exit code 1: the log could not be opened (returned at once, without
// sampling), or lines could not be written or the log not flushed and closed cleanly (after
// the whole run). notices hears when another process answers for the name than at the sample
// before, and, at the end, when no sample found one; where the counter service does not tell
// which process answered, it hears nothing.
void SamplingRun(const RunSettings& settings, RunClock& clock, RunNotices& notices,
                 const char* logFileName, RunOutcome* outcome);

// Stops the run from another thread: waits for a line that is being written, keeps any other
// from starting, for good, and flushes and closes the log. Fills the outcome of the run so far
// (a failed open, lost lines, a failed close: exit code 1); the caller then ends the process
// with it. false: the run had already ended by itself, and the thread that ran it is ending the
// process with the run's own outcome; the caller must then wait for that, reporting nothing.
bool EndRunEarly(RunOutcome* outcome);
