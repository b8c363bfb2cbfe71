#include "report/app/messages.h"

void Messages::Say(const std::string& line) const { err << "perfwatch-report: " << line << "\n"; }
