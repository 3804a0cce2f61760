#include "engine/output/pagesearch.h"

#include "platform/app/application.h"
#include "platform/metafile/emfrecords.h"
#include "platform/sysutils/strutils.h"

namespace {
bool gScanBusy = false;

struct TBusyGuard {
  TBusyGuard() {
    while (gScanBusy) Application->ProcessMessages();
    gScanBusy = true;
  }
  ~TBusyGuard() { gScanBusy = false; }
};
}  // namespace

bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase) {
  if (text.empty()) return false;
  TBusyGuard busy;
  const std::string pattern = matchCase ? text : AnsiUpperCase(text);
  // Each text record is decoded by itself, in the charset in force for it,
  // so whole characters are compared and nothing matches by accident.
  for (const TEmfTextRun& run : ExtractTextRuns(page)) {
    const std::string s = matchCase ? run.Text : AnsiUpperCase(run.Text);
    if (s.find(pattern) != std::string::npos) return true;
  }
  return false;
}
