/*
 * Reads a JSON array of objects as a dataset. The array comes from the file FileName or from text
 * given to SetJSONText, and RowsPath can reach it inside the document. InternalOpen parses the
 * document and makes a first pass over every row to gather the keys as columns and widen each
 * column's kind. A second pass converts every cell through ToColumnCell into fRows, which
 * InternalFetch copies out. Parsed text is kept across closes so a re-open skips the parse, while
 * rows from a file are dropped at close and read again at the next open.
 */
#include <brevia/data/jsontable.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/data/convert.h"
#include "platform/data/memcell.h"
#include "platform/data/rowstore.h"
#include <brevia/data/query.h>

// Keys in the order the document gives them: they are the columns' order.
using json = nlohmann::ordered_json;

namespace {

bool Digits(std::string_view s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// "YYYY-MM-DD"
bool IsIsoDate(std::string_view s) {
  // The shape is checked first, so only text laid out as a date reaches ParseIsoDateTime, which
  // must also accept it.
  return s.size() == 10 && Digits(s, 0, 4) && s[4] == '-' && Digits(s, 5, 2) && s[7] == '-' && Digits(s, 8, 2) &&
         ParseIsoDateTime(s).has_value();
}

// "YYYY-MM-DDTHH:MM[:SS[.fff]]" with an optional zone, which is ignored.
bool IsIsoDateTime(std::string_view s) {
  if (s.size() < 16 || !IsIsoDate(s.substr(0, 10)) || (s[10] != 'T' && s[10] != ' ')) return false;
  if (!Digits(s, 11, 2) || s[13] != ':' || !Digits(s, 14, 2)) return false;
  return ParseIsoDateTime(s).has_value();
}

enum class TJsonKind { Null, Integer, Float, Boolean, Date, DateTime, Text };

TJsonKind KindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return TJsonKind::Null;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return TJsonKind::Integer;
    case json::value_t::number_float: return TJsonKind::Float;
    case json::value_t::boolean: return TJsonKind::Boolean;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // A date has exactly 10 characters and a date-time needs at least 16, so the two tests never
      // both hold; any other string is Text.
      return IsIsoDate(s) ? TJsonKind::Date : IsIsoDateTime(s) ? TJsonKind::DateTime : TJsonKind::Text;
    }
    default: return TJsonKind::Null;  // objects and arrays are refused before
  }
}

// Names a kind the way it appears in JSON, so dates and date-times read as text because they are
// strings there.
const char* KindName(TJsonKind k) {
  switch (k) {
    case TJsonKind::Null: return "null";
    case TJsonKind::Integer:
    case TJsonKind::Float: return "a number";
    case TJsonKind::Boolean: return "true or false";
    case TJsonKind::Date:
    case TJsonKind::DateTime:
    case TJsonKind::Text: return "text";
  }
  return "";
}

// The column's kind so far and the next value's: the wider of the two, or
// false when they do not mix (text and numbers).
bool Widen(TJsonKind& column, TJsonKind value) {
  // Null leaves the kind unchanged, and an equal kind needs no change. For example, Integer then
  // Float gives Float, Date then DateTime gives DateTime, and Date then plain text gives Text.
  // Boolean with any kind other than Null or Boolean fails.
  if (value == TJsonKind::Null || value == column) return true;
  if (column == TJsonKind::Null) {
    column = value;
    return true;
  }
  auto number = [](TJsonKind k) { return k == TJsonKind::Integer || k == TJsonKind::Float; };
  auto text = [](TJsonKind k) { return k == TJsonKind::Date || k == TJsonKind::DateTime || k == TJsonKind::Text; };
  if (number(column) && number(value)) {
    column = TJsonKind::Float;
    return true;
  }
  if (text(column) && text(value)) {
    // A date among date-times is a date-time at midnight; anything else makes it text.
    const bool dates = column != TJsonKind::Text && value != TJsonKind::Text;
    column = dates ? TJsonKind::DateTime : TJsonKind::Text;
    return true;
  }
  return false;
}

TFieldType FieldTypeOf(TJsonKind k) {
  switch (k) {
    case TJsonKind::Integer: return ftLargeint;
    case TJsonKind::Float: return ftFloat;
    case TJsonKind::Boolean: return ftBoolean;
    case TJsonKind::Date: return ftDate;
    case TJsonKind::DateTime: return ftDateTime;
    default: return ftString;
  }
}

// Strings pass as text even for date columns, where ToColumnCell reads the ISO text; null and any
// other type give the null value.
TMemoryValue ValueOf(const json& v) {
  switch (v.type()) {
    case json::value_t::number_integer: return TMemoryValue(static_cast<long long>(v.get<int64_t>()));
    case json::value_t::number_unsigned: {
      const uint64_t u = v.get<uint64_t>();
      // Past the 64-bit integers only a double can hold it.
      if (u > static_cast<uint64_t>(INT64_MAX)) return TMemoryValue(static_cast<double>(u));
      return TMemoryValue(static_cast<long long>(u));
    }
    case json::value_t::number_float: return TMemoryValue(v.get<double>());
    case json::value_t::boolean: return TMemoryValue(v.get<bool>());
    case json::value_t::string: return TMemoryValue(v.get<std::string>());
    default: return TMemoryValue();
  }
}

}  // namespace

BV_IMPLEMENT_COMPONENT(TJSONTable, TDataSet)

TJSONTable::TJSONTable(TComponent* owner) : TDataSet(owner) {}

TJSONTable::~TJSONTable() {
  Destroying();
  Close();
}

void TJSONTable::SetFileName(const std::string& name) {
  Close();
  fFileName = name;
  // Resolved now, while the template's folder is the base, not at the open.
  try {
    // If resolving fails, the name is kept as given, so the open reports the file it cannot read.
    fPath = name.empty() ? std::string() : ResolveDatabasePath(name);
  } catch (const EDatabaseError&) {
    fPath = name;
  }
  // A file name switches the source back from held text and drops any parse of that text.
  fHasText = false;
  fParsed = false;
  fText.clear();
}

void TJSONTable::SetRowsPath(const std::string& path) {
  Close();
  fRowsPath = path;
  fParsed = false;
}

void TJSONTable::SetJSONText(std::string text) {
  Close();
  fText = std::move(text);
  fHasText = true;
  fParsed = false;
}

std::string TJSONTable::DescribeSource() const {
  return "JSON table '" + Name() + "'" + (fHasText || fFileName.empty() ? "" : " (file '" + fFileName + "')");
}

void TJSONTable::InternalOpen(std::vector<TFieldDef>& defs) {
  // Text handed over is read once, however often a detail re-opens over it.
  if (fHasText && fParsed) {
    // fDefs and fRows from the last parse are still there because InternalClose keeps them for
    // held text.
    defs = fDefs;
    fNext = 0;
    return;
  }
  const std::string where = "JSON table '" + Name() + "'";
  std::string text;
  std::string source = "its rows";
  if (fHasText) {
    text = fText;
  } else {
    if (fFileName.empty()) throw EDatabaseError(where + ": no FileName given");
    std::ifstream in(fPath, std::ios::binary);
    if (!in) throw EDatabaseError(where + ": cannot open the file '" + fPath + "'");
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
    source = "the file '" + fPath + "'";
  }
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    throw EDatabaseError(where + ": " + source + " is no valid JSON: " + e.what());
  }
  const json* rows = &doc;
  if (!fRowsPath.empty()) {
    try {
      // RowsPath is a JSON Pointer such as /data/items; a path with no target makes at throw, and
      // the library's message is passed on.
      rows = &doc.at(json::json_pointer(fRowsPath));
    } catch (const json::exception& e) {
      throw EDatabaseError(where + ": RowsPath '" + fRowsPath + "' leads to nothing in " + source + " (" + e.what() +
                           ")");
    }
  }
  if (!rows->is_array())
    throw EDatabaseError(where + ": " + (fRowsPath.empty() ? std::string("the document") : "RowsPath '" + fRowsPath + "'") +
                         " is " + rows->type_name() + ", not an array of rows");

  // First the columns and their types, over every row, then the cells.
  std::vector<std::string> names;
  std::vector<TJsonKind> kinds;
  size_t rowNo = 0;
  // First pass: keys become columns in the order first met across all rows, so a key that first
  // appears in a later row is appended at the end.
  for (const json& row : *rows) {
    ++rowNo;
    const std::string at = where + ", row " + std::to_string(rowNo);
    if (!row.is_object()) throw EDatabaseError(at + ": " + row.type_name() + ", not an object of fields");
    for (const auto& [key, value] : row.items()) {
      if (value.is_object() || value.is_array())
        throw EDatabaseError(at + ", field '" + key + "': " + value.type_name() +
                             " where a number, text, true, false or null belongs");
      // The column is found by exact key; a new key equal to an existing one ignoring case is
      // refused, since SameText could not tell the two apart.
      size_t c = 0;
      while (c < names.size() && names[c] != key) ++c;
      if (c == names.size()) {
        for (const std::string& n : names)
          if (SameText(n, key)) throw EDatabaseError(at + ": the fields '" + n + "' and '" + key + "' differ only in case");
        names.push_back(key);
        kinds.push_back(TJsonKind::Null);
      }
      const TJsonKind before = kinds[c];
      // before is kept so the message names what the earlier rows held, e.g. a column of numbers
      // meeting "abc".
      if (!Widen(kinds[c], KindOf(value)))
        throw EDatabaseError(at + ", field '" + key + "': expects " + KindName(before) + " as in the rows before, got " +
                             KindName(KindOf(value)) + " (" + value.dump() + ")");
    }
  }
  fDefs.clear();
  for (size_t c = 0; c < names.size(); ++c) fDefs.push_back({names[c], FieldTypeOf(kinds[c]), 0});
  fRows.clear();
  fRows.reserve(rows->size());
  rowNo = 0;
  for (const json& row : *rows) {
    ++rowNo;
    // Second pass: cells start null, so a missing key or a JSON null leaves the cell null; every
    // other value goes through ToColumnCell for the column's final type.
    std::vector<TMemoryValue> cells(fDefs.size());
    for (size_t c = 0; c < fDefs.size(); ++c) {
      auto it = row.find(fDefs[c].Name);
      if (it == row.end() || it->is_null()) continue;
      std::string problem;
      if (!ToColumnCell(fDefs[c].DataType, ValueOf(*it), cells[c], problem))
        throw EDatabaseError(where + ", row " + std::to_string(rowNo) + ", field '" + fDefs[c].Name + "': " + problem);
    }
    fRows.push_back(std::move(cells));
  }
  defs = fDefs;
  fNext = 0;
  // Only held text marks the parse reusable, and only once the whole open has succeeded, so a
  // failed open parses again next time.
  fParsed = fHasText;
}

bool TJSONTable::InternalFetch(TRowWriter& row) {
  if (fNext >= fRows.size()) return false;
  for (const TMemoryValue& cell : fRows[fNext]) WriteCell(row, cell);
  ++fNext;
  return true;
}

void TJSONTable::InternalClose() {
  fNext = 0;
  // Rows of held text stay for the reuse at open; rows read from a file are freed along with their
  // memory, and the file is read again at the next open.
  if (fHasText) return;
  fRows.clear();
  fRows.shrink_to_fit();
  fNext = 0;
}
