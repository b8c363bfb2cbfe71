#pragma once

// A local clock time of day, hour 0 to 23.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "hh:mm:ss AM" and its NUL.
constexpr int kTimeTextSize = 12;

// The log's TIME column: the time on a 12-hour clock, 00:xx reading 12:xx AM and 12:xx reading
// 12:xx PM, always 11 characters.
void FormatTimeText(const TimeOfDay& time, char (&text)[kTimeTextSize]);
