#pragma once
// The platform's print dialog, as a request that goes in and comes back
// filled. The dialog itself is a widget: the widget layer installs the runner
// that shows Qt's print dialog; tests install one that answers at once.

#include <functional>
#include <optional>
#include <string>

#include <brevia/printing/printers.h>

enum TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };

// TPrintDialogOptions: a set of these bits.
enum TPrintDialogOption : uint8_t {
  poPrintToFile,         // offer print to file
  poPageNums,            // offer a page range
  poSelection,           // offer the selection
  poWarning,             // warn when no printer is installed
  poHelp,                // show a help button
  poDisablePrintToFile,  // show print to file, but disabled
};
using TPrintDialogOptions = uint32_t;
constexpr TPrintDialogOptions PrintDialogOption(TPrintDialogOption o) { return 1u << o; }

struct TPrintDialogRequest {
  // The printer the dialog starts on, and its device-mode record.
  std::string Device, Driver, Port;
  std::optional<TDeviceMode> DevMode;
  TPrintRange PrintRange = prAllPages;
  TPrintDialogOptions Options = 0;
  bool Collate = false;
  bool PrintToFile = false;
  std::string FileName;  // of print to file
  int FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  int Copies = 1;
  int HelpContext = 0;
  // The window's title; empty for the platform's own ("Print").
  std::string Title;
  // The runner calls these when the dialog window opens and closes.
  std::function<void()> OnShow, OnClose;
};

// Shows the dialog; true when the user confirmed, with the request holding
// the choices (device, record, range, copies, print to file).
using TPrintDialogRunner = std::function<bool(TPrintDialogRequest&)>;
void SetPrintDialogRunner(TPrintDialogRunner runner);
// EPrinter when no runner is installed (a program without widgets).
bool RunPrintDialog(TPrintDialogRequest& request);
