#include "report/export/text_columns.h"

#include <algorithm>

#include "report/text_encoding.h"

std::string_view LastColumns(std::string_view utf8, size_t columns) {
  size_t width = DisplayWidth(utf8);
  size_t at = 0;
  while (width > columns && at < utf8.size()) {
    size_t next = at + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) {
      ++next;
    }
    width -= DisplayWidth(utf8.substr(at, next - at));
    at = next;
  }
  return utf8.substr(at);
}

std::string CutToColumns(const std::string& text, size_t columns, const std::string& mark,
                         bool keepEnd) {
  if (DisplayWidth(text) <= columns) {
    return text;
  }
  size_t kept = columns > 0 ? columns - 1 : 0;
  return keepEnd ? mark + std::string(LastColumns(text, kept))
                 : std::string(FirstColumns(text, kept)) + mark;
}

std::string PadToColumns(const std::string& text, size_t columns, bool rightAligned) {
  const size_t width = DisplayWidth(text);
  std::string pad(columns > width ? columns - width : 0, ' ');
  return rightAligned ? pad + text : text + pad;
}

std::string TrimEnd(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = 0; at <= text.size();) {
    size_t space = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

std::vector<std::string> FillLines(const std::vector<std::string>& words, const Filling& filling) {
  const bool unlimited = filling.width == 0;
  std::vector<std::string> lines;
  std::string line(filling.firstIndent, ' ');
  bool empty = true;  // no word on the line yet
  for (std::string word : words) {
    if (word.empty() && empty && !lines.empty()) {
      continue;
    }
    while (true) {
      size_t used = DisplayWidth(line);
      size_t needed = (empty ? 0 : filling.separator.size()) + DisplayWidth(word);
      if (unlimited || used + needed <= filling.width) {
        line += (empty ? "" : filling.separator) + word;
        empty = false;
        break;
      }
      if (empty) {
        if (!filling.cutWords) {
          line += word;
          empty = false;
          break;
        }
        std::string_view part = FirstColumns(word, filling.width - used);
        if (part.empty()) {
          part = FirstColumns(word, 2);  // a wide character where one column is left
        }
        if (size_t space = part.find_last_of(' ');
            space != std::string_view::npos && part.find_first_not_of(' ') < space) {
          part = part.substr(0, space + 1);
        }
        lines.push_back(line + std::string(part));
        word.erase(0, part.size());
      } else {
        lines.push_back(line);
      }
      line.assign(filling.indent, ' ');
      empty = true;
      if (word.empty()) {
        break;
      }
    }
  }
  if (!empty) {
    lines.push_back(line);
  }
  return lines;
}
