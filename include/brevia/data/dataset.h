#pragma once
// Datasets, their fields and query parameters: the row source of a report.
//
// A dataset is a forward cursor over an engine's result that remembers the
// rows it has read (in memory, spilling to an unlinked temporary file), so
// Prior and First cost one row read and memory stays bounded.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/component/component.h>
#include <brevia/data/rowwriter.h>
#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/errors.h>

class TDataSet;
class TDataSource;
class TRowStore;

// The one exception class of the data layer; messages name the database,
// table, field or parameter and what is wrong with it.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// In the desktop platform's order, which callers compare against
// ("any type after ftDateTime").
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
};
const std::vector<std::string>& FieldTypeNames();  // "ftUnknown", "ftString", …

// One column of an open result as the engine describes it.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;  // ftUnknown: decided by the first non-null value
  int Size = 0;                     // characters of a string column, 0 when unknown
};

// A stored value as the engine delivered it, before the field's class reads it.
struct TFieldValue {
  enum TKind : uint8_t { vkNull, vkInteger, vkFloat, vkText, vkBlob };
  TKind Kind = vkNull;
  int64_t Int = 0;
  double Float = 0;
  std::string_view Bytes;  // text or blob; valid until the dataset moves
};

// ---------------------------------------------------------------------------
// Fields

class TField : public TComponent {
  BV_DECLARE_CLASS(TField)
 public:
  explicit TField(TComponent* owner);

  const std::string& FieldName() const { return fFieldName; }
  void SetFieldName(const std::string& name) { fFieldName = name; }
  // Position in the dataset's Fields; -1 when the field is in no dataset.
  int Index() const { return fIndex; }
  TDataSet* DataSet() const { return fDataSet; }
  TFieldType DataType() const { return fDataType; }
  int Size() const { return fSize; }
  bool IsBlob() const { return fDataType == ftBlob || fDataType == ftMemo || fDataType == ftGraphic; }

  // Format applied by DisplayText: FormatFloat for numbers, FormatDateTime for
  // dates and times; empty means the class's own format.
  const std::string& DisplayFormat() const { return fDisplayFormat; }
  void SetDisplayFormat(const std::string& f) { fDisplayFormat = f; }

  // Readers of the current record. A null reads as 0, 0.0, '' or false; a
  // value that does not fit the field's type reads as that type's reading of
  // it. Reading a field of a closed dataset raises EDatabaseError.
  virtual bool IsNull() const;
  virtual std::string AsString() const;
  virtual int64_t AsInteger() const;
  virtual double AsFloat() const;
  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  // The text shown for the value: the display format, the general number
  // format, the locale's money and date formats; '' for a null.
  virtual std::string DisplayText() const;

  // The raw stored value of the current record.
  TFieldValue Value() const;

 protected:
  friend class TDataSet;
  void SetDataType(TFieldType t) { fDataType = t; }

  std::string fFieldName;
  std::string fDisplayFormat;
  TDataSet* fDataSet = nullptr;
  int fIndex = -1;
  int fSize = 0;
  TFieldType fDataType = ftUnknown;
};

class TStringField : public TField {
  BV_DECLARE_CLASS(TStringField)
 public:
  explicit TStringField(TComponent* owner);
};

// Base of the number fields: DisplayFormat goes through FormatFloat.
class TNumericField : public TField {
  BV_DECLARE_CLASS(TNumericField)
 public:
  explicit TNumericField(TComponent* owner);
};

class TIntegerField : public TNumericField {
  BV_DECLARE_CLASS(TIntegerField)
 public:
  explicit TIntegerField(TComponent* owner);
  std::string AsString() const override;
  double AsFloat() const override;
  bool AsBoolean() const override;
  std::string DisplayText() const override;
};
class TSmallintField : public TIntegerField {
  BV_DECLARE_CLASS(TSmallintField)
 public:
  explicit TSmallintField(TComponent* owner);
};
class TWordField : public TIntegerField {
  BV_DECLARE_CLASS(TWordField)
 public:
  explicit TWordField(TComponent* owner);
};
class TAutoIncField : public TIntegerField {
  BV_DECLARE_CLASS(TAutoIncField)
 public:
  explicit TAutoIncField(TComponent* owner);
};
class TLargeintField : public TNumericField {
  BV_DECLARE_CLASS(TLargeintField)
 public:
  explicit TLargeintField(TComponent* owner);
  std::string AsString() const override;
  double AsFloat() const override;
  bool AsBoolean() const override;
  std::string DisplayText() const override;
};

class TFloatField : public TNumericField {
  BV_DECLARE_CLASS(TFloatField)
 public:
  explicit TFloatField(TComponent* owner);
  std::string AsString() const override;
  int64_t AsInteger() const override;
  bool AsBoolean() const override;
  std::string DisplayText() const override;
  // Significant digits of the general format (15).
  int Precision() const { return fPrecision; }
  void SetPrecision(int p) { fPrecision = p; }
  // Shown in the locale's money format when true.
  bool Currency() const { return fCurrency; }
  void SetCurrency(bool v) { fCurrency = v; }

 protected:
  int fPrecision = 15;
  bool fCurrency = false;
};
class TCurrencyField : public TFloatField {
  BV_DECLARE_CLASS(TCurrencyField)
 public:
  explicit TCurrencyField(TComponent* owner);
};
// Exact decimals (NUMERIC, DECIMAL), read as doubles.
class TBCDField : public TNumericField {
  BV_DECLARE_CLASS(TBCDField)
 public:
  explicit TBCDField(TComponent* owner);
  std::string AsString() const override;
  int64_t AsInteger() const override;
  bool AsBoolean() const override;
  std::string DisplayText() const override;
  bool Currency() const { return fCurrency; }
  void SetCurrency(bool v) { fCurrency = v; }

 private:
  bool fCurrency = false;
};

class TBooleanField : public TField {
  BV_DECLARE_CLASS(TBooleanField)
 public:
  explicit TBooleanField(TComponent* owner);
  std::string AsString() const override;  // "True" / "False"
  int64_t AsInteger() const override;
  double AsFloat() const override;
  std::string DisplayText() const override;
};

// Dates and times; stored as text ("YYYY-MM-DD", "HH:MM:SS", both) or as a
// Julian day number.
class TDateTimeField : public TField {
  BV_DECLARE_CLASS(TDateTimeField)
 public:
  explicit TDateTimeField(TComponent* owner);
  std::string AsString() const override;
  int64_t AsInteger() const override;
  double AsFloat() const override;
  bool AsBoolean() const override;
  TDateTime AsDateTime() const override;
  std::string DisplayText() const override;
  bool IsNull() const override;  // also when the stored text is no date

 protected:
  // The text of a non-null value: the display format when there is one.
  virtual std::string Format(TDateTime v, bool display) const;
};
class TDateField : public TDateTimeField {
  BV_DECLARE_CLASS(TDateField)
 public:
  explicit TDateField(TComponent* owner);

 protected:
  std::string Format(TDateTime v, bool display) const override;
};
class TTimeField : public TDateTimeField {
  BV_DECLARE_CLASS(TTimeField)
 public:
  explicit TTimeField(TComponent* owner);

 protected:
  std::string Format(TDateTime v, bool display) const override;
};

class TBlobField : public TField {
  BV_DECLARE_CLASS(TBlobField)
 public:
  explicit TBlobField(TComponent* owner);
  std::string DisplayText() const override;  // "(Blob)" / "(BLOB)"
};
class TMemoField : public TBlobField {
  BV_DECLARE_CLASS(TMemoField)
 public:
  explicit TMemoField(TComponent* owner);
  std::string DisplayText() const override;  // "(Memo)" / "(MEMO)"
};

// Makes the field class that stands for a data type.
std::unique_ptr<TField> CreateFieldForType(TFieldType type);

// The fields of an open dataset, in column order.
class TFields {
 public:
  int Count() const { return static_cast<int>(fList.size()); }
  TField* Fields(int i) const { return fList.at(static_cast<size_t>(i)).get(); }
  TField* operator[](int i) const { return Fields(i); }
  TField* FindField(std::string_view name) const;

 private:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> fList;
};

// ---------------------------------------------------------------------------
// Parameters

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
  BV_DECLARE_CLASS(TParam)
 public:
  explicit TParam(TCollection* collection);

  const std::string& Name() const { return fName; }
  void SetName(const std::string& name) { fName = name; }
  // Each As… setter also sets the type (AsInteger: ftInteger …); set a
  // narrower type such as ftSmallint after the value.
  TFieldType DataType() const { return fDataType; }
  void SetDataType(TFieldType t) { fDataType = t; }
  TParamType ParamType() const { return fParamType; }
  void SetParamType(TParamType t) { fParamType = t; }

  // A parameter is bound once a value (null included) was given to it; an
  // unbound parameter of a detail query takes its value from the master.
  bool Bound() const { return fBound; }
  void SetBound(bool v) { fBound = v; }
  bool IsNull() const { return fKind == vNull; }
  void Clear();  // null and unbound

  std::string AsString() const;
  void SetAsString(const std::string& v);
  int64_t AsInteger() const;
  void SetAsInteger(int64_t v);
  double AsFloat() const;
  void SetAsFloat(double v);
  bool AsBoolean() const;
  void SetAsBoolean(bool v);
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime v);
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime v);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime v);
  // Bound to null, keeping the type.
  void SetNull();
  // Takes the field's current value (and its type when this has none).
  void AssignField(const TField& field);

  void Assign(const TPersistent& source) override;

 private:
  enum TValueKind : uint8_t { vNull, vInteger, vFloat, vString, vBoolean, vDateTime };
  void SetValueType(TFieldType t);

  std::string fName;
  TFieldType fDataType = ftUnknown;
  TParamType fParamType = ptUnknown;
  bool fBound = false;
  TValueKind fKind = vNull;
  int64_t fInt = 0;
  double fFloat = 0;
  std::string fStr;
};

class TParams : public TCollection {
  BV_DECLARE_CLASS(TParams)
 public:
  TParams();
  TParam* Items(int i) const { return static_cast<TParam*>(Item(i)); }
  TParam* operator[](int i) const { return Items(i); }
  TParam* AddParam(const std::string& name, TFieldType type = ftUnknown, TParamType paramType = ptInput);
  // Case-insensitive; FindParam gives nothing when absent, ParamByName raises
  // "Parameter 'X' not found".
  TParam* FindParam(std::string_view name) const;
  TParam* ParamByName(std::string_view name) const;
};

// ---------------------------------------------------------------------------
// Datasets

class TDataSet : public TComponent {
  BV_DECLARE_CLASS(TDataSet)
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  bool Active() const { return fActive; }
  // While a form is being read the opening waits for Loaded.
  void SetActive(bool v);
  // Raises EDatabaseError (naming the database and what is missing) and stays
  // closed when the result cannot be had.
  void Open();
  void Close();

  // Navigation. After Next from the last row Eof is true and the dataset
  // stays on that row; Prior from the first row sets Bof likewise.
  void First();
  void Next();
  void Prior();
  bool Eof() const { return fEof; }
  bool Bof() const { return fBof; }
  bool IsEmpty() const { return fActive && fFetched == 0; }
  // 1-based number of the current record; 0 with no record.
  int RecNo() const { return fActive && fFetched ? static_cast<int>(fRecNo + 1) : 0; }
  // Reads the rest of the result to count it (the rows stay for Next);
  // -1 when the dataset is closed.
  int RecordCount();
  // The same count when it costs no reading of rows: every row was read
  // already, or the engine knows (a plain query of one table); -1 otherwise.
  int KnownRecordCount();

  TFields& Fields() { return fFields; }
  const TFields& Fields() const { return fFields; }
  int FieldCount() const { return fFields.Count(); }
  TField* FindField(std::string_view name) const { return fFields.FindField(name); }
  TField* FieldByName(std::string_view name) const;
  // True when the fields were made by the dataset when it opened; they are
  // made anew at every open, so a caller keeps a field's Index, not the field.
  bool DefaultFields() const { return fDefaultFields; }

  // Changes with every open and every move; a detail compares it with the
  // one it last opened for.
  uint64_t RecordStamp() const { return fStamp; }

  // Opens the rows of `source` in place of its own (a query's rows handed
  // over by the program, as the report service does with a request's data);
  // nullptr goes back to its own. The caller keeps `source` alive while it is
  // set; an open dataset is closed first.
  void SetRowSource(TDataSet* source);
  TDataSet* RowSource() const { return fRowSource; }

  // The current record's stored value of a column (for TField).
  TFieldValue ColumnValue(int index) const;

  void Loaded() override;

 protected:
  // The engine side, implemented by the query: start a fresh result and
  // describe its columns; deliver its rows one at a time, a cell a column
  // (false when there are no more); end it.
  virtual void InternalOpen(std::vector<TFieldDef>& defs) = 0;
  virtual bool InternalFetch(TRowWriter& row) = 0;
  virtual void InternalClose() = 0;
  // Rows of the open result as the engine knows them without delivering
  // them; -1 when it does not.
  virtual int64_t InternalRecordCount() { return -1; }
  // Re-opens a detail whose master has moved since it opened; false when
  // nothing had to be done.
  virtual bool RefreshFromMaster() { return false; }
  // Name used in messages ("database '…'").
  virtual std::string DescribeSource() const;

  // Opens again without letting go of what the engine prepared.
  void Reopen();
  // True while Reopen closes and opens: the engine keeps its prepared statement.
  bool Refreshing() const { return fRefreshing; }

 private:
  void DoOpen();
  void DoClose();
  void ResolveUnknownTypes(std::vector<TFieldDef>& defs);
  void MakeFields(const std::vector<TFieldDef>& defs);
  bool FetchOne();
  void LoadRow(uint64_t offset);
  void Moved();
  void CheckActive(const char* operation) const;
  // Runs a step that may read rows; on an error the dataset closes and the error goes on.
  template <class F>
  void Guarded(F&& step);

  TDataSet& Source() { return fRowSource ? *fRowSource : *this; }

  TDataSet* fRowSource = nullptr;
  TFields fFields;
  std::unique_ptr<TRowStore> fStore;
  std::vector<char> fRow;             // bytes of the current record
  mutable std::vector<uint32_t> fColOffsets;  // where each column starts in fRow, filled on demand
  mutable bool fColOffsetsValid = false;
  std::unique_ptr<TRowWriter> fWriter;  // reused for every fetched row
  uint64_t fRowOffset = 0;            // of the current record in the store
  int64_t fRecNo = 0;                 // 0-based
  int64_t fFetched = 0;               // rows in the store
  int64_t fKnownCount = -2;           // InternalRecordCount of this open; -2 before it is asked
  uint64_t fStamp = 0;
  bool fActive = false;
  bool fStreamedActive = false;
  bool fEof = true;
  bool fBof = true;
  bool fCursorDone = true;            // the engine has delivered its last row
  bool fDefaultFields = true;
  bool fOpening = false;
  bool fRefreshing = false;
};

// Ties a dataset to what reads it: a detail query's DataSource names its master.
class TDataSource : public TComponent {
  BV_DECLARE_CLASS(TDataSource)
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;
  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TDataSet* fDataSet = nullptr;
};

// Published properties of the data classes, registered once for streaming.
void RegisterDataClasses();
