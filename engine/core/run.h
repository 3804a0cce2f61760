#pragma once
// One run of a report: where the page and column flow stands and what the
// run keeps between its pages. The report makes it as a run starts and drops
// it as the run ends, so nothing of a run outlives it.

#include <cstdint>

#include <brevia/core/pageflow.h>

class TBVPrinter;
class TControl;
class TBVEvElement;

struct TBVRun {
  // Page and column numbers and the break flags; the stepper's Flow is
  // filled in as each decision is asked for (TCustomBrevia::Step).
  TBVFlowStepper Step;
  int32_t PosX = 0, PosY = -1;
  // Where every column of the page starts.
  int32_t ColumnTop = 0;
  // The page footers and their child bands, kept free at the foot of a page.
  long double PageFooterHeight = 0;
  bool LastPageReached = false;
  TControl* BackImage = nullptr;
  TBVEvElement* PageNumberElement = nullptr;
  TBVEvElement* ColumnNumberElement = nullptr;
  TBVEvElement* ReportTitleElement = nullptr;
  TBVEvElement* PageCountElement = nullptr;
  // The pages of the counting pass, and the printer the real pass prints on
  // while that pass runs on a scratch one.
  int32_t PageCount = 0;
  bool PageCountKnown = false;
  TBVPrinter* CountingFor = nullptr;

  // A pass starts on no page, in the last column, so its first band opens page 1.
  void StartPass(int columns) {
    LastPageReached = false;
    Step.SkipNextPageBreak = Step.ColumnBreakSeen = Step.InPageChange = false;
    PosY = -1;
    Step.PageNo = 0;
    Step.ColumnNo = columns;
  }
};
