// The published properties of the data classes, which templates read and write.
#include <brevia/data/dataset.h>
#include <brevia/data/itemmodeldataset.h>
#include <brevia/data/jsontable.h>
#include <brevia/data/memtable.h>
#include <brevia/data/query.h>

#include <optional>

void RegisterDataClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  auto never = [](const TPersistent&) { return false; };

  TClassInfo& ds = TDataSet::StaticClassInfo();
  ds.Bool("Active", &TDataSet::Active, &TDataSet::SetActive).Stored = never;

  TClassInfo& q = TQuery::StaticClassInfo();
  q.Str("DatabaseName", &TQuery::DatabaseName, &TQuery::SetDatabaseName);
  q.Object("SQL", &TQuery::SQL);
  q.Ref("DataSource", &TQuery::DataSource, &TQuery::SetDataSource);
  // Forms keep the parameters as "ParamData"; "Params" is read too.
  q.Object("ParamData", &TQuery::Params).Stored = [](const TPersistent& o) {
    return static_cast<const TQuery&>(o).ParamCount() > 0;
  };
  q.Object("Params", &TQuery::Params).Stored = never;
  RegisterClass(q);

  // Datasets over the application's own data: the template holds them, the
  // program fills them after loading.
  RegisterClass(TMemoryTable::StaticClassInfo());
  TClassInfo& js = TJSONTable::StaticClassInfo();
  js.Str("FileName", &TJSONTable::FileName, &TJSONTable::SetFileName);
  js.Str("RowsPath", &TJSONTable::RowsPath, &TJSONTable::SetRowsPath);
  RegisterClass(js);
  TClassInfo& im = TItemModelDataSet::StaticClassInfo();
  im.Int("Role", &TItemModelDataSet::Role, &TItemModelDataSet::SetRole, Qt::DisplayRole);
  RegisterClass(im);

  TClassInfo& src = TDataSource::StaticClassInfo();
  src.Ref("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
  RegisterClass(src);

  TClassInfo& p = TParam::StaticClassInfo();
  p.Enum("DataType", FieldTypeNames(), &TParam::DataType, &TParam::SetDataType, std::optional<TFieldType>(ftUnknown));
  p.Str("Name", &TParam::Name, &TParam::SetName);
  p.Enum("ParamType", {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"}, &TParam::ParamType,
         &TParam::SetParamType, std::optional<TParamType>(ptUnknown));
}
