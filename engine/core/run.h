#pragma once
// One run of a report: where the page and column flow stands, what the run
// keeps between its pages, and the moves of the flow. The report makes it as
// a run starts and drops it as the run ends, so nothing of a run outlives it;
// bands, controllers and groups are handed it to print.

#include <cstdint>

#include <brevia/core/pageflow.h>

class TBVPrinter;
class TControl;
class TBVEvElement;
class TBVCustomBand;
class TCustomBrevia;

class TBVRun {
 public:
  explicit TBVRun(TCustomBrevia& report) : Report(report) {}
  TBVRun(const TBVRun&) = delete;
  TBVRun& operator=(const TBVRun&) = delete;

  TCustomBrevia& Report;
  // The printer this pass prints on: a scratch one while the pages are counted.
  TBVPrinter* Printer = nullptr;
  // Page and column numbers and the break flags; the stepper's Flow is
  // filled in as each decision is asked for (Here()).
  TBVFlowStepper Step;
  int32_t PosX = 0, PosY = -1;
  // Where every column of the page starts.
  int32_t ColumnTop = 0;
  // The page footers and their child bands, kept free at the foot of a page.
  long double PageFooterHeight = 0;
  bool LastPageReached = false;
  // Set while a detail band's own fit check or continuation changes the
  // page, so the bands printed meanwhile skip their ForceNewPage.
  bool DetailBreak = false;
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
  void StartPass(TBVPrinter& printer);

  // The flow's lengths and position as they stand.
  TBVPageFlow Flow() const;
  // The flow's decisions from where the run stands.
  TBVFlowStepper Here() const;

  void PrintBand(TBVCustomBand* band);
  void NewPage();
  void NewColumn() { Move(Here().Break()); }
  void FinishPage();
  void ForcePageBreak();
  void ForceColumnBreak();
  void MeasurePageFooters();
  void FindBackImage();
  // The progress of the run in percent of its rows; with a counting pass,
  // each pass is half of the whole.
  void ReportProgress(int percent);

 private:
  // Carries out a move of the flow: the next column, or a new page.
  void Move(TBVFlowMove move);
  void PrintPageExtras();
};
