#pragma once
// The subcommands of the command-line tool. Each returns the process exit
// status: 0 done, 1 the input could not be read or written, 2 bad usage.

#include <string>
#include <vector>

#include <brevia/app/display.h>

using TArgs = std::vector<std::string>;

int CmdPages(const TArgs& args);
int CmdSearch(const TArgs& args);
int CmdConvert(const TArgs& args);
int CmdEval(const TArgs& args);
int CmdRender(const TArgs& args);
int CmdPreview(const TArgs& args);
int CmdClasses(const TArgs& args);
int CmdDesign(const TArgs& args);
int CheckDesign(const TArgs& args);
// The preview's arguments, file and display, checked before Qt starts: the
// exit status, or -1 when the preview may go on.
int CheckPreview(const TArgs& args);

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
// Writes the PNG pages and says which files it wrote.
void WritePngPages(class TBVPageList& pages, const std::string& out, int dpi);
