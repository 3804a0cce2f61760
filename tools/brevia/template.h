#pragma once
// Reading a report template for the tool: the form, its datasets, its reports.

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"

class TDataSet;

struct TLoadedTemplate {
  std::unique_ptr<TComponent> Form;
  std::vector<TDataSet*> DataSets;  // owned by the form, in its component order
  // Opens every dataset, as the program's BeforePrint opens its query.
  void OpenDataSets();
  void CloseDataSets();
};

// Reads the template with every class of the engine registered; relative
// database paths resolve against the template's folder.
TLoadedTemplate LoadTemplate(const std::string& path);
