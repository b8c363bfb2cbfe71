#pragma once

#include <cstddef>
#include <string>

// One input of the report, opened once and then read from its start to its end as a stream, so
// that a FIFO, a pipe or a character device is read as well as a file. Implemented by the
// platforms (input_file_posix.cpp, input_file_win32.cpp); input_file.cpp holds what they share.
class InputFile {
 public:
  // The name that stands for standard input.
  static constexpr const char* kStandardInput = "-";

  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path (UTF-8; on Windows through the wide functions) for reading, or takes standard
  // input for "-", which it reads as bytes and leaves open. false, with Failure() saying why
  // ("No such file or directory", "Is a directory"), when it cannot be read.
  bool Open(const std::string& path);

  // Reads up to size bytes into data: how many, at least one, or 0 at the end of the input. A
  // read that fails ends the input too, with Failure() saying why.
  size_t Read(char* data, size_t size);

  // Why Open or Read failed; empty while neither has.
  const std::string& Failure() const { return failure; }

 private:
  void Close();

  int descriptor = -1;
  bool owned = false;  // standard input is not closed
  std::string failure;
};
