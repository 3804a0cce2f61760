/*
 * When a bundled data folder exists, drive C: is rooted at its data/c subfolder before the
 * template is read; otherwise the template is read with no drive set here.
 */
#include "template.h"

#include <brevia/app/datadir.h>
#include <brevia/data/query.h>

TBVTemplate LoadTemplate(const std::string& path) {
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  return TBVTemplate::FromFile(path);
}
