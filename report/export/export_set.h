#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/export/export_forms.h"
#include "report/export/exporter.h"
#include "report/export/output_file.h"
#include "report/text_encoding.h"

// The exports that one report writes, --export-NAME FILE for each form asked for: to standard
// output ("-"), or to a file that gets its name only once the whole report has been made
// (ExportFile), so that a report that fails leaves every file as it was.
class ExportSet {
 public:
  // The name that stands for standard output; the command line gives it to the other names of
  // standard output too (NamesStandardOutput).
  static constexpr const char* kStandardOutput = "-";

  struct Request {
    const ExportForm* form;
    FileName file;
  };

  explicit ExportSet(std::vector<Request> asked) : requests(std::move(asked)) {}

  // Why the exports cannot be written as asked: one names one of the inputs, whose content it
  // would replace, or the file that standard output goes to (standardOutput, as
  // StandardOutputIdentity gives it), which would replace what went there; or two name the same
  // file, by whatever path. Empty when they can.
  std::string Conflict(const std::vector<FileName>& inputs,
                       const std::optional<FileIdentity>& standardOutput) const;

  // Opens every export; an export to standard output writes to out, which setOutBinary makes
  // pass its bytes as they are. Empty, or why one could not be opened ("r.json: Permission
  // denied"); nothing is then written.
  std::string Open(std::ostream& out, void (*setOutBinary)());

  // Whether an export goes to standard output, in place of the table.
  bool ToStandardOutput() const;
  // The forms, with where each goes, once open.
  std::vector<ReportOutput> Outputs() const;

  // Gives each file its name. Empty, or why one could not be given ("r.json: ...").
  std::string Commit();

 private:
  struct Opened {
    Request request;
    std::unique_ptr<Exporter> exporter;
    std::unique_ptr<ExportFile> file;  // none for standard output
    std::ostream* out = nullptr;
  };
  static std::string Option(const Request& request) {
    return std::string("--export-") + request.form->name;
  }

  std::vector<Request> requests;
  std::vector<Opened> opened;
};
