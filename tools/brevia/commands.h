#pragma once
// The subcommands of the command-line tool. Each returns the process exit
// status: 0 done, 1 the input could not be read or written, 2 bad usage.

#include <string>
#include <vector>

#include <brevia/app/display.h>

using TArgs = std::vector<std::string>;
struct TBVExportOptions;

int CmdPages(const TArgs& args);
int CmdSearch(const TArgs& args);
int CmdConvert(const TArgs& args);
int CmdEval(const TArgs& args);
int CmdRender(const TArgs& args);
int CmdPreview(const TArgs& args);
int CmdClasses(const TArgs& args);
int CmdDesign(const TArgs& args);
int CmdServe(const TArgs& args);
// `serve --worker`: a worker of the service, which needs Qt; the front does not.
bool IsServeWorker(const TArgs& args);
int CmdBurst(const TArgs& args);
int CheckDesign(const TArgs& args);
// The preview's arguments, file and display, checked before Qt starts: the
// exit status, or -1 when the preview may go on.
int CheckPreview(const TArgs& args);

// NAME=VALUE; false when there is no '=' or no name.
bool SplitAssignment(const std::string& text, std::string& name, std::string& value);

// "brevia: FILE: message" on standard error.
int Fail(const std::string& where, const std::string& message);
int Usage(const std::string& text);

// The folder `out` goes to must exist and take files: -1 when it does,
// else the status after one message naming the folder.
int CheckOutputFolder(const std::string& out);
// The output's extension in lower case when it is one of `allowed`; else
// empty, after one message naming the extensions taken.
std::string OutputType(const std::string& out, const std::vector<std::string>& allowed);
// `--dpi N`: PNG resolution, 96 when not given. False on a bad value.
bool ParseDpi(const std::string& text, int& dpi);
// The XLSX and CSV options at args[i] (--sheet-per-page, --repeat-page-bands,
// --csv-raw, --csv-separator C), moving i past a value: 1 when taken, 0 when
// args[i] is none of them, 2 after a message when its value is bad.
int ParseExportOption(const TArgs& args, size_t& i, TBVExportOptions& options);
// The outputs `render` and `convert` write besides a report file.
inline const std::vector<std::string> kPageOutputs = {".pdf", ".png", ".xlsx", ".csv", ".html", ".htm", ".svg"};
// Writes the PNG pages and says which files it wrote.
void WritePngPages(class TBVPageList& pages, const std::string& out, int dpi);
