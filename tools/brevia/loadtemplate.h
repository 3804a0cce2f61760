#pragma once
// Reading a report template for the tool.

#include <string>

#include <brevia/api/template.h>

// The template with every class of the engine registered; the bundled
// sample data stands in for drive C: unless the user set one.
TBVTemplate LoadTemplate(const std::string& path);
