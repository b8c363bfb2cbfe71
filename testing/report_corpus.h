#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/read/log_reader.h"
#include "report/run.h"

namespace testing_support {

// The fields of one line of a CSV file with RFC 4180 quoting.
inline std::vector<std::string> CorpusCsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// One run of report/testdata/corpus, as its truth.csv describes it.
struct CorpusRun {
  std::string file;
  bool grows = false;  // what the program did
  Run run;
};

// Every run of the corpus in directory (with its truth.csv), in the order of truth.csv; empty
// when it cannot be read.
inline std::vector<CorpusRun> ReadCorpus(const std::string& directory) {
  std::vector<CorpusRun> corpus;
  std::ifstream truth(directory + "truth.csv");
  std::string line;
  if (!std::getline(truth, line)) {
    return corpus;
  }
  while (std::getline(truth, line)) {
    const std::vector<std::string> fields = CorpusCsvFields(line);
    if (fields.size() < 3) {
      return {};
    }
    std::ifstream log(directory + fields[0], std::ios::binary);
    std::stringstream bytes;
    bytes << log.rdbuf();
    const std::string text = bytes.str();
    std::vector<Run> read;
    LogReader reader(fields[0], 1, [&](Run& run) { read.push_back(run); });
    reader.Feed(text.data(), text.size());
    reader.Finish();
    if (read.size() != 1) {
      return {};
    }
    corpus.push_back({fields[0], fields[2] == "grows", std::move(read[0])});
  }
  return corpus;
}

}  // namespace testing_support
