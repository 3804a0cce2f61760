#pragma once
// Reads back a PDF with poppler's tools: page count, page size and the words
// on a page with their boxes, so tests judge what reached the paper.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// poppler forgives a damaged file that strict readers (a print shop's
// preflight, an archive validator) refuse, so every PDF a test reads through
// this probe is first checked whole by qpdf, once per written version.
inline void ExpectWholePdf(const std::string& file) {
  static std::set<std::string> checked;
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(file, ec).time_since_epoch().count();
  if (ec || !checked.insert(file + "@" + std::to_string(stamp)).second) return;
  const std::string out = RunCommand("qpdf --check " + Quoted(file) + " 2>&1");
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos)
      << file << " is not a whole PDF:\n" << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << file << ":\n" << out;
}

struct TPdfInfo {
  int Pages = 0;
  double WidthPt = 0;   // of the first page
  double HeightPt = 0;
};

inline TPdfInfo PdfInfo(const std::string& file) {
  ExpectWholePdf(file);
  TPdfInfo info;
  std::string out = RunCommand("pdfinfo " + Quoted(file) + " 2>&1");
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Pages:\s+(\d+))"))) info.Pages = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) {
    info.WidthPt = std::stod(m[1]);
    info.HeightPt = std::stod(m[2]);
  }
  return info;
}

inline std::string PdfText(const std::string& file, int page) {
  ExpectWholePdf(file);
  std::string p = std::to_string(page);
  return RunCommand("pdftotext -layout -f " + p + " -l " + p + " " + Quoted(file) + " - 2>&1");
}

struct TPdfWord {
  std::string Text;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // points from the top-left corner
};

inline std::vector<TPdfWord> PdfWords(const std::string& file, int page) {
  ExpectWholePdf(file);
  std::string p = std::to_string(page);
  std::string out = RunCommand("pdftotext -bbox -f " + p + " -l " + p + " " + Quoted(file) + " - 2>&1");
  std::vector<TPdfWord> words;
  std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

constexpr double kPointsPerMM = 72.0 / 25.4;
