#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

// Where the report's text goes: standard output, and the files of the exports, each of which
// gets its name only once the whole report has been made, so that a report that fails leaves
// every file as it was. The platforms provide the files' names, identities and renaming
// (output_file_posix.cpp, output_file_win32.cpp).

// A stream that writes to a C stream in blocks of its own, and keeps why a write failed first;
// after a failure it writes nothing more. The C stream itself is made unbuffered, so that every
// failure shows here.
class StdioOutput : public std::ostream {
 public:
  explicit StdioOutput(std::FILE* file);
  StdioOutput(const StdioOutput&) = delete;
  StdioOutput& operator=(const StdioOutput&) = delete;

  // Writes out what is held, and has the C stream do so. Empty when everything written so far
  // has been handed on; otherwise why not, as strerror says it ("No space left on device").
  std::string Flush();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::FILE* file);
    std::string failure;

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool Drain();
    std::FILE* file;
    char space[64 * 1024];
  };
  Buffer buffer;
};

// Flushes out, and returns why it could not be written: empty when all of it was. For a
// StdioOutput, the reason of its first failure; for another stream, whether it is still good.
std::string FlushOutput(std::ostream& out);

// Which file a path names, however it is spelled, through links too: its device and inode on
// Linux, its volume's serial number and its file index on Windows. A file that does not exist
// yet is known by its directory and its name there (case-folded on Windows, whose names are
// not case-sensitive).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  std::string name;  // empty for a file that exists; else its name in the directory (device, file)

  bool operator==(const FileIdentity& other) const {
    return device == other.device && file == other.file && name == other.name;
  }
};

// The identity of the file at path (UTF-8); nullopt for a character device, which no export
// replaces, and when neither the file nor its directory exists.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The identity of the file that standard input reads; nullopt for a terminal or a pipe.
std::optional<FileIdentity> StandardInputIdentity();

// The identity of the file that standard output writes to, as IdentityOf would give it for a
// path that names it; nullopt for a character device (a terminal, /dev/null), and on Windows for
// anything but a file on disk.
std::optional<FileIdentity> StandardOutputIdentity();

// Whether path (UTF-8) names standard output itself, so that an export there is one to "-":
// /dev/stdout, /dev/fd/1 and /proc/self/fd/1 on Linux; on Windows what the system opens as the
// console (CON and CONOUT$, in any case), which is taken for standard output.
bool NamesStandardOutput(const std::string& path);

// What the platforms do for ExportFile, with paths in UTF-8.

// An open C stream for what an export writes to its path.
struct ExportStream {
  std::FILE* file = nullptr;  // nullptr when it cannot be opened: failure says why
  std::string temporary;      // the name it was created under; empty when written directly
  std::string target;         // the name that the temporary one is to get
  std::string failure;
};
// Opens the stream for path: the file itself when it is a device or a pipe, otherwise a new
// file beside the file that path leads to (through its links).
ExportStream OpenExportStream(const std::string& path);
// Gives the file of the name temporary the name target, replacing a file of that name. Empty,
// or why it failed.
std::string RenameExport(const std::string& temporary, const std::string& target);
// Removes the file of the name temporary, as far as it can.
void RemoveExport(const std::string& temporary);

// For a report that follows its files: the first stop signal (SIGINT, SIGTERM, SIGHUP on Linux)
// only sets *requested, so that the following ends and the exports are written; a second one
// removes their temporary files and stops the report, as the first does otherwise. Nothing on
// Windows, whose console's Ctrl-C the program catches itself.
void DeferStopSignals(std::atomic<bool>* requested);

// The file that one export is written to, opened before the report is made. A character device
// or a pipe is written as it is; any other file under a temporary name beside it
// (".NAME.PID-N"), which Commit gives the name, replacing a file of that name. Destroyed before
// Commit, it leaves nothing behind and the file of the name as it was.
class ExportFile {
 public:
  // Opens the file for path (UTF-8). nullptr, with why in *failure, when it cannot be written:
  // its directory does not exist, or may not be written to, or the file may not be.
  static std::unique_ptr<ExportFile> Open(const std::string& path, std::string* failure);
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  std::ostream& Stream() { return *stream; }

  // Writes out what is held, closes the file and gives it its name. Empty, or why that failed;
  // the file of the name is then as it was, unless it is a device or a pipe.
  std::string Commit();

 private:
  explicit ExportFile(ExportStream opened);

  ExportStream opened;
  std::unique_ptr<StdioOutput> stream;
};
