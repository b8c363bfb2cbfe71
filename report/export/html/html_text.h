#pragma once

#include <string>
#include <string_view>

// Text from the log (labels, file names) made safe to stand in HTML and in inline SVG, which
// the browser also reads as XML: in element content and in quoted attribute values alike.

// The text with & < > " ' written as character references, and with the control characters
// that XML 1.0 forbids even as references (all below U+0020 but tab, line feed and carriage
// return) replaced by U+FFFD. The text is expected to be UTF-8; its other bytes pass unchanged.
std::string EscapeMarkup(std::string_view text);
