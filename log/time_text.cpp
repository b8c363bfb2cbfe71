#include "log/time_text.h"

namespace {

void PutTwoDigits(int value, char* out) {
  // The modulo keeps a nonsense clock reading from breaking the column's width.
  unsigned v = static_cast<unsigned>(value) % 100u;
  out[0] = static_cast<char>('0' + v / 10u);
  out[1] = static_cast<char>('0' + v % 10u);
}

}  // namespace

void FormatTimeText(const TimeOfDay& time, char (&text)[kTimeTextSize]) {
  int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  PutTwoDigits(hour, text);
  text[2] = ':';
  PutTwoDigits(time.minute, text + 3);
  text[5] = ':';
  PutTwoDigits(time.second, text + 6);
  text[8] = ' ';
  text[9] = time.hour < 12 ? 'A' : 'P';
  text[10] = 'M';
  text[11] = '\0';
}
