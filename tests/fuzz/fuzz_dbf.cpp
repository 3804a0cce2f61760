// The dBASE reader. The input is the .dbf; bytes after the marker "%DBT%"
// are its memo file T.dbt.
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tests/fuzz/fuzz_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FormatSettings() = TFormatSettings::CLocale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t mark = all.find("%DBT%");
  std::string_view dbf = all.substr(0, mark);
  const auto& dir = FuzzScratch();
  FuzzWriteFile(dir / "T.dbf", reinterpret_cast<const uint8_t*>(dbf.data()), dbf.size());
  std::filesystem::remove(dir / "T.dbt");
  if (mark != std::string_view::npos) {
    std::string_view dbt = all.substr(mark + 5);
    FuzzWriteFile(dir / "T.dbt", reinterpret_cast<const uint8_t*>(dbt.data()), dbt.size());
  }
  FuzzWalkTable();
  return 0;
}
