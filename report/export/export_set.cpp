/*
 * Takes the requested exports from a check for clashes, through opening, to the naming of the
 * finished files. Conflict and ToStandardOutput read only the requests, so they work before Open;
 * Outputs and Commit go through what Open has stored and find nothing earlier. Commit belongs
 * after the exporters have written to their streams.
 */
#include "report/export/export_set.h"

#include <optional>
#include <utility>

std::string ExportSet::Conflict(const std::vector<FileName>& inputs,
                                const std::optional<FileIdentity>& standardOutput) const {
  std::vector<std::optional<FileIdentity>> inputIdentities;
  std::vector<std::pair<const Request*, FileIdentity>> written;
  for (const Request& request : requests) {
    if (request.file.path == kStandardOutput) {
      continue;
    }
    std::optional<FileIdentity> identity = IdentityOf(request.file.path);
    if (!identity) {
      continue;  // its directory is missing: opening it says so
    }
    // The inputs are looked up only once an export names a file: a report of many files that
    // writes none would otherwise ask after each of them once more than the reading does.
    if (inputIdentities.empty()) {
      for (const FileName& input : inputs) {
        // "-" reads standard input.
        inputIdentities.push_back(input.path == "-" ? StandardInputIdentity()
                                                    : IdentityOf(input.path));
      }
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      // identity holds a value here, so an input whose identity could not be found never matches.
      // The same goes for standardOutput below.
      if (inputIdentities[i] == identity) {
        return Option(request) + " " + request.file.shown + " would write over the input " +
               inputs[i].shown;
      }
    }
    if (identity == standardOutput) {
      return Option(request) + " " + request.file.shown +
             " is where standard output goes: use - to write it there";
    }
    for (const auto& [other, otherIdentity] : written) {
      if (otherIdentity == *identity) {
        return Option(*other) + " " + other->file.shown + " and " + Option(request) + " " +
               request.file.shown + " name the same file";
      }
    }
    // Added only after the checks, so a request is compared with those before it and not with
    // itself.
    written.emplace_back(&request, *identity);
  }
  return "";
}

std::string ExportSet::Open(std::ostream& out, void (*setOutBinary)()) {
  for (const Request& request : requests) {
    Opened form{request, request.form->make(), nullptr, &out};
    if (request.file.path == kStandardOutput) {
      setOutBinary();
    } else {
      std::string failure;
      form.file = ExportFile::Open(request.file.path, &failure);
      if (!form.file) {
        return request.file.shown + ": " + failure;
      }
      // The ExportFile is held by pointer, so moving form into opened leaves this stream's address
      // valid.
      form.out = &form.file->Stream();
    }
    opened.push_back(std::move(form));
  }
  return "";
}

bool ExportSet::ToStandardOutput() const {
  for (const Request& request : requests) {
    if (request.file.path == kStandardOutput) {
      return true;
    }
  }
  return false;
}

std::vector<ReportOutput> ExportSet::Outputs() const {
  std::vector<ReportOutput> outputs;
  for (const Opened& form : opened) {
    // Both pointers are borrowed: the set keeps the exporters and files, and must outlive the
    // outputs.
    outputs.push_back({form.exporter.get(), form.out});
  }
  return outputs;
}

std::string ExportSet::Commit() {
  for (Opened& form : opened) {
    // An export to standard output has no file to name.
    if (form.file == nullptr) {
      continue;
    }
    if (std::string failure = form.file->Commit(); !failure.empty()) {
      return form.request.file.shown + ": " + failure;
    }
  }
  return "";
}
