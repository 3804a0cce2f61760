#pragma once
// CUPS queues as print devices: papers, duplex, colour and resolution come
// from Qt's view of the queue, paper sources and job submission from CUPS.

#include <string>
#include <vector>

#include <brevia/printing/printers.h>

class QPageSize;

// The sheet a device-mode record asks for: its paper code when Qt knows it,
// else its paper width and length, else A4.
QPageSize PageSizeOf(const TDeviceMode& dm);

// Every queue the CUPS scheduler (CUPS_SERVER, or the system's) offers; empty
// when no scheduler answers.
TPrintDeviceList CupsPrinters();

// The job options a device mode asks CUPS for ("copies", "sides", "media",
// "media-source", "multiple-document-handling", "Collate"), name and value;
// `sources` maps source codes to the queue's keywords.
struct TCupsSource {
  int Code;
  std::string Keyword;
};
std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TDeviceMode& dm,
                                                               const std::vector<TCupsSource>& sources);

// Source code of a media-source keyword: its DMBIN_ number when it has one,
// 0 otherwise.
int CupsSourceCode(const std::string& keyword);
