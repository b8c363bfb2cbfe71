// What the platforms' inputs share: an input owns its descriptor, and hands it on when moved.

#include "report/read/input_file.h"

#include <utility>

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)),
      owned(std::exchange(other.owned, false)),
      failure(std::move(other.failure)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor = std::exchange(other.descriptor, -1);
    owned = std::exchange(other.owned, false);
    failure = std::move(other.failure);
  }
  return *this;
}
