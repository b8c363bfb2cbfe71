#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from the log and the command line, made fit to be written: everything the report writes
// is valid UTF-8.

// A file as the command line names it: path, as the system takes it, and shown, the same as
// valid UTF-8 (ToUtf8Text), as every message and form shows it.
struct FileName {
  std::string path;
  std::string shown;
};
FileName NameOf(std::string path);

// The bytes as they stand where they are valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), and otherwise read as Windows-1252, the ANSI code page that the
// Windows recorder writes. Control characters, the controls of bidirectional text (U+202A to
// U+202E, U+2066 to U+2069) and the five bytes that Windows-1252 leaves undefined become U+FFFD,
// so that a label can neither steer a terminal nor turn the text after it around.
std::string ToUtf8Text(std::string_view bytes);

// Valid UTF-8 with every code point past ASCII written as '?': for outputs that must be ASCII.
std::string ToAsciiText(std::string_view utf8);

// The columns that valid UTF-8 takes on a terminal: two for each wide character (East Asian
// wide and fullwidth forms, emoji), none for a combining accent, one for any other. An estimate
// that errs wide rather than narrow, so that text measured by it never runs past a line.
size_t DisplayWidth(std::string_view utf8);

// The longest start of valid UTF-8 that takes at most columns (as DisplayWidth), never cutting a
// character in two.
std::string_view FirstColumns(std::string_view utf8, size_t columns);

// UTF-16 code units, as the Windows API takes them, of UTF-8; each byte that is not part of valid
// UTF-8 becomes U+FFFD. Control characters stay: this is for names, not for showing them.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD. Control characters stay.
std::string Utf16ToUtf8(std::u16string_view utf16);

#ifdef _WIN32
// What Windows says of an error code, as UTF-8, without its closing full stop and line break;
// "error N" where it says nothing.
std::string Win32ErrorText(unsigned long error);
#endif

// The bytes that the code point c (at most U+10FFFF) takes in UTF-8: 1 to 4.
inline size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes c (at most U+10FFFF) as UTF-8 into out, which has room for its Utf8Length bytes, and
// returns that length. Inline: reading a UTF-16 log calls it for every character.
inline size_t PutUtf8(char32_t c, char* out) {
  const size_t length = Utf8Length(c);
  switch (length) {
    case 1:
      out[0] = static_cast<char>(c);
      break;
    case 2:
      out[0] = static_cast<char>(0xC0 | c >> 6);
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    case 3:
      out[0] = static_cast<char>(0xE0 | c >> 12);
      out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      break;
    default:
      out[0] = static_cast<char>(0xF0 | c >> 18);
      out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return length;
}
