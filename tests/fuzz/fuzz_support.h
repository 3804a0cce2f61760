#pragma once
// What every fuzz target shares: a Qt application on the offscreen platform
// (fonts and pictures need one), the C locale, and a private scratch folder.
#include <QGuiApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <brevia/sysutils/formatsettings.h>

inline void FuzzInitQt() {
  // Never destroyed: libFuzzer leaves through exit(), after which Qt's own
  // statics may already be gone.
  static QGuiApplication* app = nullptr;
  if (app) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LC_ALL", "C", 1);
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  app = new QGuiApplication(argc, argv);
  std::setlocale(LC_ALL, "C");
  FormatSettings() = TFormatSettings::CLocale();
}

// A folder of this process's own under the temporary directory, emptied on demand.
inline const std::filesystem::path& FuzzScratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("brevia-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(FuzzScratch(), ec);
    });
    return d;
  }();
  return dir;
}

inline void FuzzWriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Leaks are checked after each input. What caches hold at exit (Qt's font
// database, the PDF canvas's faces) is not one, and fontconfig keeps its
// patterns behind offsets LeakSanitizer cannot follow.
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
