#include "tools/brevia/template.h"

#include <filesystem>

#include "engine/controls/controls.h"
#include "platform/app/datadir.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/streaming/formtext.h"
#include "platform/classes/stream.h"

TLoadedTemplate LoadTemplate(const std::string& path) {
  RegisterBreviaClasses();
  // The bundled sample data stands in for drive C: unless the user set one.
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  if (!std::filesystem::exists(path)) throw EFOpenError(path + ": File does not exist");
  SetDatabaseBaseDir(std::filesystem::absolute(path).parent_path().string());
  TLoadedTemplate t;
  t.Form.reset(ReadComponentFile(path));
  for (TComponent* c : t.Form->ComponentList())
    if (auto* ds = dynamic_cast<TDataSet*>(c)) t.DataSets.push_back(ds);
  return t;
}

void TLoadedTemplate::OpenDataSets() {
  for (TDataSet* ds : DataSets) ds->Open();
}

void TLoadedTemplate::CloseDataSets() {
  for (TDataSet* ds : DataSets) ds->Close();
}
