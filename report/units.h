#pragma once

#include <string>

#include "report/run.h"

// The one place where figures become text: the values, changes and rates of each metric, p, and
// spans of time; and where the figures that the data forms carry are rounded. Every step uses
// it. Numbers are written the same whatever the locale. Non-finite values are written "-".

// The one ladder of byte units, 1024-based: kByteUnits[i] is 1024^i bytes.
constexpr const char* kByteUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// 1024-based, labelled so: "512 B", "1.50 KiB", "12.3 MiB", "2.00 GiB", "-3.20 MiB"; whole
// bytes below 1 KiB, three significant digits from KiB on (four from 1000 to 1023 of a unit).
std::string FormatBytes(double bytes);

// A value of the metric: bytes for kMem and kVmem (as FormatBytes), a count for kThreads ("6
// threads", "1 thread", "10.2 threads").
std::string FormatValue(Metric metric, double value);

// A change of the metric: its value with a sign, "+12.3 MiB", "-512 B", "+6 threads"; a change
// that rounds to nothing has none: "0 B", "0 threads".
std::string FormatChange(Metric metric, double change);

// A rate: the change per hour, "+10.6 MiB/h", "-512 B/h", "+720 threads/h", "0 B/h".
std::string FormatRate(Metric metric, double perHour);

// A rate with its interval, the interval's ends in the rate's unit and without it:
// "+3.60 GiB/h (2.90 to 4.40)", "+720 threads/h (600 to 810)", "+512 KiB/h (-20.0 to 900)"; the
// rate alone when an end is not finite.
std::string FormatRateInterval(Metric metric, double perHour, double low, double high);

// A p-value: "p < 1e-9", or two significant digits, "p = 0.41", "p = 0.0031", "p = 2.5e-05".
std::string FormatP(double p);

// A share as a percent, to three significant digits and at most two decimals: "12.3%", "0.41%",
// "150%"; with withSign, a sign on all but what rounds to zero: "+12.3%", "-4.00%", "0%".
std::string FormatPercent(double fraction, bool withSign);

// A p-value as a figure of its own, for a column headed "p": "< 1e-9", or two significant
// digits, "0.41", "0.0031", "2.5e-05".
std::string FormatPValue(double p);

// A span of time, rounded: "42s", "4m10s" (to the second below an hour), "1h02m" (to the
// minute from an hour on). Negative spans are written "0s".
std::string FormatSpan(double seconds);

// value with exactly decimals digits after the point, e.g. "1.50"; never a comma, and no sign
// on a value that rounds to zero.
std::string FormatFixed(double value, int decimals);

// A plain number without grouping, with at most digits (0 to 17) decimals and no trailing zeros.
std::string FormatNumber(double value, int digits);

// The figures that the data forms (JSON, CSV) carry, rounded so that one input gives the same
// text on every platform: the last bits of a computed value differ between C libraries.
// Non-finite values stay as they are.

// Seconds, to the millisecond.
double RoundSeconds(double seconds);
// A slope per hour, to a thousandth of its unit.
double RoundRate(double perHour);
// A p-value, to three significant digits: as many as its normal approximation is good for.
double RoundP(double p);

// The shortest decimal text that reads back as value, the same in every locale ("499.5",
// "1e-12"); "" for NaN.
std::string DecimalText(double value);
