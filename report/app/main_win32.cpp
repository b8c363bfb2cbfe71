#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "report/app/report_program.h"
#include "report/text_encoding.h"

// The command line as Windows keeps it, in UTF-16, and not as the ANSI code page renders it,
// which would turn every character that the code page lacks into '?'. The build links this entry
// point with -municode.
extern "C" int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]))));
  }
  return ReportProgram(arguments);
}
