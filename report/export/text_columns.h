#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/text_encoding.h"

// Text laid out in the columns of a terminal, for the table of the runs and that of the
// comparison. Every width is DisplayWidth's, so that a wide character takes its two columns and
// a combining accent none, and nothing is ever cut in the middle of a character.

// The narrowest width, in columns, that a table is laid out for; a narrower one is taken for it,
// since below it not even the lines under a row are legible.
constexpr size_t kNarrowestWidth = 20;

// The longest end of valid UTF-8 that takes at most columns.
std::string_view LastColumns(std::string_view utf8, size_t columns);

// text in at most columns: as it is where it fits, else cut to one column less and marked with
// mark, a one-column "…" or "~", at its end, or with keepEnd at its start (for a file name, which
// differs from another in its end).
std::string CutToColumns(const std::string& text, size_t columns, const std::string& mark,
                         bool keepEnd = false);

// text padded with spaces to columns, after it or, rightAligned, before it; text that takes
// columns or more stays as it is.
std::string PadToColumns(const std::string& text, size_t columns, bool rightAligned);

// line without the spaces at its end.
std::string TrimEnd(std::string line);

// The words of text, between its spaces: where two spaces meet, an empty word, so that the
// words joined by single spaces are the text again.
std::vector<std::string> Words(const std::string& text);

// How FillLines lays words out.
struct Filling {
  size_t width = 0;  // the most columns of a line; 0 for no limit, one line
  std::string separator = " ";
  size_t firstIndent = 0;  // spaces before the first line
  size_t indent = 0;       // spaces before each line after it
  // A word wider than what is left of a line on its own is cut there (after its last space
  // there, where it has one after other text: a cell of several words breaks between them), and
  // goes on on the next line; otherwise it stands whole on its line, and only it passes the width.
  bool cutWords = false;
};

// Lines that hold the words in order, separator between two on a line, each line as full as the
// width allows. A line is broken before a word that does not fit, and the break stands for the
// separator there: an empty word (the spaces of a longer gap) at the start of a line after the
// first is left out. The lines keep the spaces at their ends; none for no words.
std::vector<std::string> FillLines(const std::vector<std::string>& words, const Filling& filling);

// Widens each of widths to the cell of its column, so that after every row they fit them all.
template <size_t N>
void FitColumns(std::array<size_t, N>& widths, const std::array<std::string, N>& cells) {
  for (size_t c = 0; c < N; ++c) {
    widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
  }
}
