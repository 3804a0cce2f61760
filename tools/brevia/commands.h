#pragma once
// The subcommands of the command-line tool. Each returns the process exit
// status: 0 done, 1 the input could not be read or written, 2 bad usage.

#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

int CmdPages(const TArgs& args);
int CmdSearch(const TArgs& args);
int CmdConvert(const TArgs& args);
int CmdEval(const TArgs& args);
int CmdRender(const TArgs& args);
int CmdPreview(const TArgs& args);
// The preview's arguments, file and display, checked before Qt starts: the
// exit status, or -1 when the preview may go on.
int CheckPreview(const TArgs& args);

// "brevia: FILE: message" on standard error.
int Fail(const std::string& where, const std::string& message);
int Usage(const std::string& text);
