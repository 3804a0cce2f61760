/*
 * Passes the path to UseTemplatePaths before reading the template from it.
 */
#include "loadtemplate.h"

TBVTemplate LoadTemplate(const std::string& path) {
  UseTemplatePaths(path);
  return TBVTemplate::FromFile(path);
}
