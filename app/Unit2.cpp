/*
 * Builds the report form from a template file: the Brevia1BeforePrint handler is registered by
 * name, the template's components are read into the form, and then each expected component is
 * looked up by name and kept as a typed pointer. A component that is missing, or of another class,
 * stops construction with EComponentError. With no bundled data folder, the default template path
 * itself throws EFOpenError. Before the report prints, the handler opens Query1; the main form
 * closes it after its preview call returns.
 */
#include "app/Unit2.h"

#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/controls/label.h>
#include <brevia/core/brevia.h>
#include <brevia/app/datadir.h>
#include <brevia/data/query.h>
#include <brevia/streaming/formtext.h>

TForm2* Form2 = nullptr;

namespace {

template <class T>
T* Field(TForm2& form, const char* name) {
  auto* c = dynamic_cast<T*>(form.FindComponent(name));
  // dynamic_cast yields null both when no component has this name and when it has another class,
  // so both cases give the same error.
  if (!c) throw EComponentError(TForm2::DefaultTemplatePath() + ": the report form has no " + name);
  return c;
}

}  // namespace

std::string TForm2::DefaultTemplatePath() {
  const std::string data = BundledDataDir();
  if (data.empty())
    throw EFOpenError("The report template Unit2.dfm was not found: no share/brevia folder beside the program "
                      "(set BREVIA_DATA_DIR to the folder that holds it)");
  return data + "/Unit2.dfm";
}

TForm2::TForm2(TComponent* owner, const std::string& templatePath) : TForm(owner) {
  SetName("Form2");
  // The handler is registered before the template is read, so that reading the template can find
  // it by this name.
  Methods().Add("Brevia1BeforePrint", TBVReportBeforePrintEvent([this](TCustomBrevia* sender, bool& printReport) {
                  Brevia1BeforePrint(sender, printReport);
                }));
  ReadComponentFile(templatePath, this);
  Brevia1 = Field<TBrevia>(*this, "Brevia1");
  PageHeaderBand1 = Field<TBVBand>(*this, "PageHeaderBand1");
  BVLabel1 = Field<TBVLabel>(*this, "BVLabel1");
  ColumnHeaderBand1 = Field<TBVBand>(*this, "ColumnHeaderBand1");
  BVLabel2 = Field<TBVLabel>(*this, "BVLabel2");
  DetailBand1 = Field<TBVBand>(*this, "DetailBand1");
  BVDBText1 = Field<TBVDBText>(*this, "BVDBText1");
  BVDBText2 = Field<TBVDBText>(*this, "BVDBText2");
  Query1 = Field<TQuery>(*this, "Query1");
}

void TForm2::Brevia1BeforePrint(TCustomBrevia*, bool&) { Query1->Open(); }
