#include "report/pipeline/log_file_reading.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "report/pipeline/ordered_work.h"
#include "report/units.h"

namespace {

// Memory for this many segments goes with a piece: about as many runs as a piece holds.
constexpr size_t kSpareSegments = 16;

// A piece of a file, cut after a line break, on its way through the parsing threads. Pieces
// are used again and again, so that their memory stays mapped and warm.
struct Piece {
  std::vector<char> bytes;
  size_t size = 0;
  bool endsFile = false;
  ParsedLines parsed;
};

// Cuts a file into pieces that end after a line feed. Of a line too long to be a log line only
// its head goes into a piece, closed by a line feed of its own, so that it is read, and skipped,
// as the one line that it is; the rest of it is passed over.
class PieceCutter {
 public:
  PieceCutter(LogText& logText, const ReadSettings& readSettings)
      : text(logText), settings(readSettings) {
    // A piece must hold the head of a long line and end after a line feed, and a read a
    // character.
    if (settings.readBytes < 4 || settings.longestLine >= settings.pieceBytes) {
      throw std::invalid_argument("pieces of " + std::to_string(settings.pieceBytes) +
                                  " bytes cannot hold a line of " +
                                  std::to_string(settings.longestLine));
    }
  }

  // Fills piece with the next lines of the file; false when nothing is left, or when the file
  // cannot be read on (Failure).
  bool Next(Piece& piece) {
    if (ended) {
      return false;
    }
    piece.bytes.resize(std::max(piece.bytes.size(), settings.pieceBytes + settings.readBytes));
    std::copy(rest.begin(), rest.end(), piece.bytes.begin());
    piece.size = rest.size();
    rest.clear();
    bool more = !skipping || PassOverLongLine(piece);
    while (more && piece.size < settings.pieceBytes) {
      size_t got = text.Read(piece.bytes.data() + piece.size, settings.readBytes);
      piece.size += got;
      more = got > 0;
    }
    if (!failure.empty()) {
      ended = true;
      return false;
    }
    piece.endsFile = !more;
    ended = !more;
    if (more) {
      // The piece ends after its last line break; the rest starts the next one.
      const char* lastBreak = LastLineBreak(piece.bytes.data(), piece.size);
      size_t whole =
          lastBreak == nullptr ? 0 : static_cast<size_t>(lastBreak - piece.bytes.data()) + 1;
      if (piece.size - whole > settings.longestLine) {
        // Reads always stop short of the end of the bytes, so the line feed fits.
        skipped = static_cast<int64_t>(piece.size - whole - settings.longestLine - 1);
        skipping = true;
        piece.size = whole + settings.longestLine + 1;
        piece.bytes[piece.size++] = '\n';
      } else {
        rest.assign(piece.bytes.begin() + static_cast<std::ptrdiff_t>(whole),
                    piece.bytes.begin() + static_cast<std::ptrdiff_t>(piece.size));
        piece.size = whole;
      }
    }
    return true;
  }

  // Why the file could not be read on; empty while it could.
  const std::string& Failure() const { return failure; }

 private:
  // Reads on to the line feed that ends a line too long to be a log line; what follows goes into
  // piece. false at the end of the file.
  bool PassOverLongLine(Piece& piece) {
    skipping = false;
    char* bytes = piece.bytes.data();
    for (;;) {
      size_t got = text.Read(bytes, settings.readBytes);
      if (got == 0) {
        return false;
      }
      if (const auto* lineFeed = static_cast<const char*>(std::memchr(bytes, '\n', got))) {
        auto after = static_cast<size_t>(lineFeed + 1 - bytes);
        std::memmove(bytes, bytes + after, got - after);
        piece.size = got - after;
        return true;
      }
      skipped += static_cast<int64_t>(got);
      if (skipped > settings.longestSkippedLine) {
        failure = "stopped at a line longer than " +
                  FormatBytes(static_cast<double>(settings.longestSkippedLine)) +
                  ", which no log holds";
        return false;
      }
    }
  }

  LogText& text;
  const ReadSettings& settings;
  std::vector<char> rest;  // the start of the line that the last piece did not end
  bool ended = false;
  bool skipping = false;  // the last piece ended in the head of a line too long
  int64_t skipped = 0;    // bytes of that line passed over
  std::string failure;
};

}  // namespace

LogFileRead ReadLogFile(const ReadBytes& read, const std::string& name, int firstIndex,
                        const RunSink& sink, const ReadSettings& settings) {
  LogFileRead result;
  LogReader reader(name, firstIndex, sink, settings.longestLine);
  LogText text(read);
  PieceCutter cutter(text, settings);
  auto lend = [&](Piece& piece) {
    if (settings.pool != nullptr && piece.parsed.spare.size() < kSpareSegments) {
      settings.pool->Take(piece.parsed.spare, kSpareSegments - piece.parsed.spare.size());
    }
  };
  auto parse = [&](Piece& piece) {
    ParseLines(piece.bytes.data(), piece.size, piece.endsFile, &piece.parsed, settings.longestLine);
  };
  auto join = [&](Piece& piece) {
    reader.Add(piece.parsed);
    if (settings.budget != nullptr) {
      settings.budget->WaitForRoom(reader.HeldSamples());
    }
  };
  if (settings.parseWorkers <= 0) {
    for (Piece piece; cutter.Next(piece);) {
      lend(piece);
      parse(piece);
      join(piece);
    }
  } else {
    // Pieces that are done with, for the next ones.
    std::mutex spareLock;
    std::vector<Piece> spare;
    auto takeSpare = [&] {
      std::lock_guard<std::mutex> lock(spareLock);
      Piece piece = spare.empty() ? Piece() : std::move(spare.back());
      if (!spare.empty()) {
        spare.pop_back();
      }
      return piece;
    };
    OrderedWork<Piece> parsing(settings.parseWorkers,
                               2 * static_cast<size_t>(settings.parseWorkers) + 2, parse,
                               [&](Piece& piece) {
                                 join(piece);
                                 std::lock_guard<std::mutex> lock(spareLock);
                                 spare.push_back(std::move(piece));
                               });
    for (Piece piece = takeSpare(); cutter.Next(piece); piece = takeSpare()) {
      lend(piece);
      parsing.Add(std::move(piece));
    }
    parsing.Finish();
  }
  if (cutter.Failure().empty()) {
    reader.Finish();
    result.ok = true;
    result.skipped = reader.Skipped();
  } else {
    result.failure = cutter.Failure();
  }
  result.nextIndex = reader.NextIndex();
  return result;
}
