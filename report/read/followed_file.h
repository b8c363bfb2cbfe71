#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// A log read as it grows, as tail -f reads it: from an offset on, again and again, waiting for
// more at its end. Implemented by the platforms (followed_file_posix.cpp,
// followed_file_win32.cpp); followed_file.cpp holds what they share.
class FollowedFile {
 public:
  // path (UTF-8; "-" is standard input), read from the byte from on. A file that does not
  // exist yet is waited for.
  FollowedFile(std::string path, int64_t from);
  ~FollowedFile();
  FollowedFile(const FollowedFile&) = delete;
  FollowedFile& operator=(const FollowedFile&) = delete;

  // Reads up to size bytes of what was added since the last read into data: how many, 0 when
  // nothing new has come (or after a failure, which Failure() keeps). A file that has become
  // shorter than what was read, or whose last bytes read are no longer where they were
  // (truncated, and written again beyond that before this look), or whose name another file has
  // taken (replaced, once the rest of the old one has been read), is read again from its start,
  // and Restarted() says so once, before the first bytes of the new start are handed out.
  size_t ReadNew(char* data, size_t size);
  bool Restarted();
  // Whether the file has been opened: before, nothing is known of it.
  bool Opened() const { return handle != -1; }
  // Whether the file was missing at the last look: it is waited for.
  bool Missing() const { return missing; }
  // A pipe, a FIFO or standard input whose writer has closed it: nothing more will come.
  bool Ended() const { return ended; }
  const std::string& Failure() const { return failure; }
  // The file's device and inode (Linux), to find the recorder that holds it; none before it is
  // opened, for a pipe, and on Windows.
  std::optional<std::pair<uint64_t, uint64_t>> Identity() const;

  // The size of the file at path in bytes now, where a run that a recorder starts now begins;
  // 0 when there is none.
  static int64_t SizeOf(const std::string& path);

 private:
  bool Open();
  void Close();
  // Keeps the last bytes read, data[0, size), to tell later whether they are still there.
  void Saw(const char* data, size_t size);
  // Whether the bytes before offset are still those that were read there.
  bool StillThere() const;

  std::string path;
  int64_t offset;
  intptr_t handle = -1;
  bool stream = false;  // a pipe or a FIFO: read as it comes, never again from its start
  bool ended = false;
  bool restarted = false;
  bool missing = false;
  uint64_t device = 0;  // the file opened: its device and inode (Linux), or its volume and
  uint64_t inode = 0;   // file index (Windows), to tell it from a file that took its name
  std::string seen;     // the last bytes read, up to the offset
  std::string failure;
};
