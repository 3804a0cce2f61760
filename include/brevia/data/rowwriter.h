#pragma once
// The cells of one row as a dataset's source delivers them: what
// TDataSet::InternalFetch fills, one Add a column, in the order of the
// field definitions the source gave when it opened.

#include <cstdint>
#include <string_view>
#include <vector>

class TRowWriter {
 public:
  void Reset() {
    fBytes.clear();
    fCells = 0;
  }
  void AddNull();
  void AddInteger(int64_t v);
  void AddFloat(double v);
  void AddText(std::string_view s);
  void AddBlob(std::string_view s);
  int Cells() const { return fCells; }
  const std::vector<char>& Bytes() const { return fBytes; }

 private:
  void AddBytes(uint8_t tag, std::string_view s);
  std::vector<char> fBytes;
  int fCells = 0;
};
