/*
 * Returns the bundled data directory: BREVIA_DATA_DIR when set and non-empty, else the first
 * share/brevia folder found near the running executable, else an empty string.
 */
#include <brevia/app/datadir.h>

#include <cstdlib>
#include <filesystem>

std::string BundledDataDir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("BREVIA_DATA_DIR"); env && *env) return env;
  std::error_code ec;
  fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return {};
  // Tries the executable's folder and up to three folders above it.
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    fs::path candidate = dir / "share" / "brevia";
    if (fs::is_directory(candidate, ec)) return candidate.string();
    if (dir == dir.root_path()) break;
  }
  return {};
}
