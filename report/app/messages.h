#pragma once

#include <ostream>
#include <string>

// The program's words on standard error: one line each, after the program's name, so that a
// script or a CI log tells them from everything else.
class Messages {
 public:
  explicit Messages(std::ostream& errorStream) : err(errorStream) {}

  // Writes "perfwatch-report: " line and a line break.
  void Say(const std::string& line) const;

 private:
  std::ostream& err;
};
