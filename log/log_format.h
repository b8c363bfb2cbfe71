#pragma once

// What the recorder and the reader agree on about the log: its name, its header and the order
// of its columns. The text of the TIME column is in time_text.h. Both programs link this and
// time_text.cpp as perfwatch_log_format, and the reader links nothing else of the recorder.

// The log's name, in the current directory.
constexpr const char kLogFileName[] = "performance.csv";

// The columns of every line, in the order of the file.
enum class LogColumn { kTime = 0, kMem = 1, kVmem = 2, kThreads = 3, kComments = 4 };
constexpr int kLogColumnCount = 5;

// Written once, into a file that the run creates: the columns' names in their order.
constexpr const char kLogHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";
