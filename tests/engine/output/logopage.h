#pragma once
// Report pages recorded as the report printer records them: a page header
// with a logo (a JPEG in tests/fixtures/reportfile), detail lines and a page
// footer.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QImage>

#include <brevia/metafile/metafile.h>

namespace logopage {

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(BREVIA_SOURCE_DIR) / "tests/fixtures/reportfile" / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 10.7 KB logo.
inline const std::vector<uint8_t>& Logo() {
  static const std::vector<uint8_t> logo = ReadFixture("logo.jpg");
  return logo;
}

// Page n of a report; `logo` empty leaves the picture out. `lines` detail
// lines of four fields.
inline std::vector<uint8_t> Page(int n, const std::vector<uint8_t>& logo, int lines = 50) {
  TMetafile m;
  m.SetWidth(794);
  m.SetHeight(1123);
  {
    TMetafileCanvas c(m);
    if (!logo.empty()) {
      QImage image;
      image.loadFromData(logo.data(), static_cast<int>(logo.size()), "JPEG");
      c.DrawImage(TRect{40, 30, 40 + image.width(), 30 + image.height()}, image,
                  TCodedImage{icJpeg, logo.data(), logo.size()});
    }
    c.TextOut(300, 50, "Quarterly sales by customer");
    for (int i = 0; i < lines; ++i) {
      const int y = 150 + i * 18, row = (n - 1) * lines + i + 1;
      c.TextOut(40, y, "Customer " + std::to_string(row));
      c.TextOut(260, y, "Taipei " + std::to_string(row % 97));
      c.TextOut(480, y, std::to_string(row * 37 % 100000) + "." + std::to_string(row % 100));
      c.TextOut(640, y, "2024-" + std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28));
    }
    c.TextOut(40, 1080, "Page " + std::to_string(n));
  }
  return m.Bytes();
}

}  // namespace logopage
