#pragma once
// The report form: never shown; it carries the report template read from
// Unit2.dfm and the query the report runs over.

#include <string>

#include <brevia/component/control.h>

class TBrevia;
class TBVBand;
class TBVLabel;
class TBVDBText;
class TCustomBrevia;
class TQuery;

class TForm2 : public TForm {
 public:
  // Reads the template from `templatePath`; the default is the program's own.
  explicit TForm2(TComponent* owner, const std::string& templatePath = DefaultTemplatePath());

  static std::string DefaultTemplatePath();

  void Brevia1BeforePrint(TCustomBrevia* Sender, bool& PrintReport);

  TBrevia* Brevia1 = nullptr;
  TBVBand* PageHeaderBand1 = nullptr;
  TBVLabel* BVLabel1 = nullptr;
  TBVBand* ColumnHeaderBand1 = nullptr;
  TBVLabel* BVLabel2 = nullptr;
  TBVBand* DetailBand1 = nullptr;
  TBVDBText* BVDBText1 = nullptr;
  TBVDBText* BVDBText2 = nullptr;
  TQuery* Query1 = nullptr;
};

extern TForm2* Form2;
