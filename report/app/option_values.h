#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "report/analysis/summary.h"

// The values that perfwatch-report's options take, read from their text: pure functions, so
// that a table of cases tests them. Numbers are read the same whatever the locale.

// A SIZE, in bytes: a non-negative decimal number ("1048576", "1.5") and an optional unit,
// directly or after one space. B is bytes; K, M, G, T and KiB, MiB, GiB, TiB are 1024-based, in
// any case ("512KiB", "1.5 MiB", "2g"). KB, MB, GB and TB are refused, as they mean 1000-based to
// some and 1024-based to others. Empty for anything else.
std::optional<double> ParseSize(std::string_view text);

// A PERCENT such as "5%" or "0.5%", as a fraction (0.05); any non-negative number before the
// sign. Empty for anything else, including a missing "%".
std::optional<double> ParsePercent(std::string_view text);

// SECONDS: a non-negative number of seconds ("30"), or numbers with the units h, m and s, each
// at most once and in that order ("30s", "2m", "1.5h", "1h30m", "4m10s", as FormatSpan writes
// them). Empty for anything else.
std::optional<double> ParseSeconds(std::string_view text);

// --metric LIST: comma-separated metric names (mem, vmem, threads), as the metrics whose verdicts
// --check judges; nullopt, with the first name that is none in *unknown, for anything else.
std::optional<std::array<bool, kMetricCount>> ParseMetricList(std::string_view list,
                                                              std::string* unknown);

// --warmup SECONDS|PERCENT and --min-growth SIZE|PERCENT, into options. Empty, or why text is
// none of them ("the warm-up must be less than 100%"), options then as they were.
std::string ParseWarmup(std::string_view text, AnalysisOptions& options);
std::string ParseMinGrowth(std::string_view text, AnalysisOptions& options);
