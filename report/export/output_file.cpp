/*
 * Collects text in a block of memory, hands it to a C stream, and remembers the first failure so
 * that it can be reported as words. ExportFile puts such a stream on an opened file: Commit
 * flushes, closes and then renames it, while destruction without Commit discards it.
 */
#include "report/export/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Why the last call of the C library failed, as it says it; its errno may be unset.
std::string LastFailure() { return errno != 0 ? std::strerror(errno) : "could not be written"; }

}  // namespace

StdioOutput::Buffer::Buffer(std::FILE* stdioFile) : file(stdioFile) {
  setp(space, space + sizeof space);
}

bool StdioOutput::Buffer::Drain() {
  size_t size = static_cast<size_t>(pptr() - pbase());
  // Emptied even after a failure, so that later text finds room and is dropped; the size is taken
  // first because setp resets pptr.
  setp(space, space + sizeof space);
  if (!failure.empty()) {
    return false;
  }
  errno = 0;
  if (size > 0 && std::fwrite(space, 1, size, file) != size) {
    failure = LastFailure();
    return false;
  }
  return true;
}

StdioOutput::Buffer::int_type StdioOutput::Buffer::overflow(int_type c) {
  if (!Drain()) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // When c is eof there is nothing to store, and not_eof turns it into a value that means success.
  return traits_type::not_eof(c);
}

int StdioOutput::Buffer::sync() {
  if (!Drain()) {
    return -1;
  }
  errno = 0;
  // Drain has returned true, so failure is still empty here and the first reason is never
  // overwritten.
  if (std::fflush(file) != 0 || std::ferror(file) != 0) {
    failure = LastFailure();
    return -1;
  }
  return 0;
}

// The base is built before buffer exists, so it starts with none; rdbuf attaches it afterwards and
// clears the error state that the null one set.
StdioOutput::StdioOutput(std::FILE* file) : std::ostream(nullptr), buffer(file) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  rdbuf(&buffer);
}

std::string StdioOutput::Flush() {
  flush();
  // Read from the buffer and not from this flush alone, so a write that failed earlier is reported
  // too.
  return buffer.failure;
}

std::string FlushOutput(std::ostream& out) {
  if (auto* stdio = dynamic_cast<StdioOutput*>(&out)) {
    return stdio->Flush();
  }
  out.flush();
  return out.good() ? "" : "could not be written";
}

ExportFile::ExportFile(ExportStream openedStream)
    : opened(std::move(openedStream)), stream(std::make_unique<StdioOutput>(opened.file)) {}

std::unique_ptr<ExportFile> ExportFile::Open(const std::string& path, std::string* failure) {
  ExportStream opened = OpenExportStream(path);
  if (opened.file == nullptr) {
    *failure = opened.failure;
    return nullptr;
  }
  return std::unique_ptr<ExportFile>(new ExportFile(std::move(opened)));
}

// After Commit the file is null and nothing happens here. Otherwise text still held in the buffer
// is dropped.
ExportFile::~ExportFile() {
  if (opened.file != nullptr) {
    std::fclose(opened.file);
    if (!opened.temporary.empty()) {
      RemoveExport(opened.temporary);
    }
  }
}

// To be called once, since it closes the file.
std::string ExportFile::Commit() {
  std::string failure = stream->Flush();
  errno = 0;
  bool closed = std::fclose(opened.file) == 0;
  // Keeps the destructor from closing the file a second time.
  opened.file = nullptr;
  if (failure.empty() && !closed) {
    failure = LastFailure();
  }
  if (opened.temporary.empty()) {
    return failure;
  }
  if (failure.empty()) {
    // Reached only when flushing and closing both succeeded, so an incomplete file never replaces
    // the target.
    failure = RenameExport(opened.temporary, opened.target);
  }
  if (!failure.empty()) {
    RemoveExport(opened.temporary);
  }
  return failure;
}
