#include "tools/brevia/template.h"

#include "platform/app/datadir.h"
#include "platform/data/query.h"

TBVTemplate LoadTemplate(const std::string& path) {
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  return TBVTemplate::FromFile(path);
}
