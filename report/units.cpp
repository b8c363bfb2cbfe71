#include "report/units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

// The value rounded as its decimal text would be, precision digits after the point in the given
// format: to_chars and from_chars round correctly, the same on every platform and in every
// locale, where arithmetic on powers of ten would not.
double RoundAsText(double value, std::chars_format format, int precision) {
  if (!std::isfinite(value)) {
    return value;
  }
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, format, precision);
  double rounded = value;
  if (error == std::errc()) {
    std::from_chars(text, end, rounded);
  }
  return rounded;
}

// RoundAsText(value, fixed, 3) without the text, where arithmetic gives it for certain: value
// times 1000 is within half a unit in its last place of the exact product, so where that lies
// further than a unit from halfway between two whole numbers, the nearest whole number is that
// of the exact product, which the text would hold, and dividing it by 1000 rounds to the double
// that reading the text gives. Elsewhere (near halfway, very large or not finite) the text.
double RoundToThousandths(double value) {
  const double thousandths = value * 1000;
  if (std::fabs(thousandths) < 0x1p52) {
    const double whole = std::nearbyint(thousandths);
    const double ulp = std::nextafter(std::fabs(thousandths), HUGE_VAL) - std::fabs(thousandths);
    if (std::fabs(std::fabs(thousandths - whole) - 0.5) > ulp) {
      return whole / 1000;
    }
  }
  return RoundAsText(value, std::chars_format::fixed, 3);
}

// The decimals that write a magnitude with three significant digits (whole from 99.95 on): at
// the thresholds, rounding to the shorter form would carry into the next digit.
int ThreeDigitDecimals(double magnitude) {
  return magnitude < 9.995 ? 2 : magnitude < 99.95 ? 1 : 0;
}

// The bytes of kByteUnits[unit]: 1024^unit.
double UnitBytes(size_t unit) { return std::ldexp(1.0, 10 * static_cast<int>(unit)); }

// The unit of kByteUnits that FormatBytes writes a size (not negative) in: the first in which
// it rounds to less than 1024, or the last.
size_t ByteUnit(double size) {
  if (std::round(size) < 1024) {
    return 0;
  }
  size_t unit = 1;
  while (unit + 1 < std::size(kByteUnits) && size / UnitBytes(unit) >= 1023.5) {
    ++unit;
  }
  return unit;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  std::array<char, 400> text;  // the longest double in fixed notation, with up to 64 decimals
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) {
    return "?";
  }
  std::string fixed(text.data(), result.ptr);
  if (fixed[0] == '-' && fixed.find_first_not_of("-0.") == std::string::npos) {
    fixed.erase(0, 1);  // a value that rounds to zero is written without its sign
  }
  return fixed;
}

std::string FormatBytes(double bytes) {
  if (!std::isfinite(bytes)) {
    return "-";
  }
  const std::string sign = bytes < 0 ? "-" : "";
  const double size = std::fabs(bytes);
  const size_t unit = ByteUnit(size);
  if (unit == 0) {
    return (size < 0.5 ? std::string() : sign) + FormatFixed(size, 0) + " B";
  }
  const double value = size / UnitBytes(unit);
  return sign + FormatFixed(value, ThreeDigitDecimals(value)) + " " + kByteUnits[unit];
}

std::string FormatValue(Metric metric, double value) {
  if (metric != Metric::kThreads) {
    return FormatBytes(value);
  }
  if (!std::isfinite(value)) {
    return "-";
  }
  const std::string count = FormatNumber(value, 1);
  return count + (count == "1" || count == "-1" ? " thread" : " threads");
}

std::string FormatChange(Metric metric, double change) {
  std::string text = FormatValue(metric, change);
  const bool nothing = text.compare(0, 2, "0 ") == 0;
  return text[0] == '-' || nothing || !std::isfinite(change) ? text : "+" + text;
}

std::string FormatRate(Metric metric, double perHour) {
  return FormatChange(metric, perHour) + (std::isfinite(perHour) ? "/h" : "");
}

std::string FormatRateInterval(Metric metric, double perHour, double low, double high) {
  const std::string rate = FormatRate(metric, perHour);
  if (!std::isfinite(perHour) || !std::isfinite(low) || !std::isfinite(high)) {
    return rate;
  }
  if (metric == Metric::kThreads) {
    return rate + " (" + FormatNumber(low, 1) + " to " + FormatNumber(high, 1) + ")";
  }
  // The unit that FormatBytes chose for the rate, and as many digits as it would give each end.
  const size_t unit = ByteUnit(std::fabs(perHour));
  const auto End = [unit](double bytes) {
    const double value = bytes / UnitBytes(unit);
    return FormatFixed(value, unit == 0 ? 0 : ThreeDigitDecimals(std::fabs(value)));
  };
  return rate + " (" + End(low) + " to " + End(high) + ")";
}

std::string FormatP(double p) {
  const std::string value = FormatPValue(p);
  if (!std::isfinite(p)) {
    return value;
  }
  return (p < 1e-9 ? "p " : "p = ") + value;
}

std::string FormatPercent(double fraction, bool withSign) {
  if (!std::isfinite(fraction)) {
    return "-";
  }
  const double percent = std::fabs(fraction * 100);
  std::string text = FormatFixed(percent, ThreeDigitDecimals(percent));
  if (text.find_first_not_of("0.") == std::string::npos) {
    return "0%";
  }
  return (withSign ? (fraction < 0 ? "-" : "+") : "") + text + "%";
}

std::string FormatPValue(double p) {
  if (!std::isfinite(p)) {
    return "-";
  }
  if (p < 1e-9) {
    return "< 1e-9";
  }
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, p, std::chars_format::general, 2);
  return std::string(text, result.ptr);
}

double RoundSeconds(double seconds) { return RoundToThousandths(seconds); }

double RoundRate(double perHour) { return RoundToThousandths(perHour); }

double RoundP(double p) { return RoundAsText(p, std::chars_format::scientific, 2); }

std::string DecimalText(double value) {
  if (std::isnan(value)) {
    return "";
  }
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "";
}

std::string FormatSpan(double seconds) {
  if (!std::isfinite(seconds)) {
    return "-";
  }
  const double whole = std::round(std::max(seconds, 0.0));
  if (whole < 60) {
    return FormatFixed(whole, 0) + "s";
  }
  if (whole < 3600) {
    const auto total = static_cast<long long>(whole);
    return std::to_string(total / 60) + "m" + std::to_string(total % 60) + "s";
  }
  const auto minutes = static_cast<long long>(std::round(whole / 60));
  const long long part = minutes % 60;
  return std::to_string(minutes / 60) + "h" + (part < 10 ? "0" : "") + std::to_string(part) + "m";
}

std::string FormatNumber(double value, int digits) {
  if (!std::isfinite(value)) {
    return "-";
  }
  std::string text = FormatFixed(value, std::clamp(digits, 0, 17));
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  if (text == "-0") {
    text = "0";
  }
  return text;
}
