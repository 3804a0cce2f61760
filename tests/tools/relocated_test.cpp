// The tool moved away from its build: it finds the bundled sample data in
// share/brevia beside its bin folder, or where BREVIA_DATA_DIR says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

// The tool binary is copied to root/bin and the sample data to root/share/brevia/data, the layout
// the tool looks for beside its own bin folder.
TEST(ToolRelocated, FindsTheSampleDataBesideItselfOrWhereTheEnvironmentSays) {
  const fs::path root = fs::temp_directory_path() / ("bv_moved_" + std::to_string(::getpid()));
  // Removes a folder left by an earlier run that had the same process id.
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  fs::copy_file(BREVIA_TOOL, root / "bin" / "brevia");
  fs::create_directories(root / "share" / "brevia");
  fs::copy(fs::path(BREVIA_SOURCE_DIR) / "app" / "data", root / "share" / "brevia" / "data", fs::copy_options::recursive);
  const std::string templ = ShellQuote(std::string(BREVIA_SOURCE_DIR) + "/app/Unit2.dfm");
  const std::string moved = "'" + (root / "bin" / "brevia").string() + "'";
  // Runs the moved binary after the given environment prefix, with stderr merged into the output.
  // An exit by signal gives status -1.
  auto run = [&](const std::string& env) {
    TToolResult r;
    FILE* p = popen((env + " " + moved + " render " + templ + " -o '" + (root / "out.bvp").string() + "' 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    int st = pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  };
  // Both data variables are unset, so only the folder beside the binary can supply data.
  const std::string clean = "env -u BREVIA_DATA_DIR -u BREVIA_DRIVE_C";
  TToolResult beside = run(clean);
  EXPECT_EQ(beside.Status, 0) << beside.Out;
  EXPECT_EQ(beside.Out, "pages: 3\n");

  // With share renamed away, nothing beside the binary has data, and the error must mention
  // BREVIA_DRIVE_C.
  fs::rename(root / "share", root / "elsewhere");
  TToolResult none = run(clean);
  EXPECT_EQ(none.Status, 1) << none.Out;
  EXPECT_NE(none.Out.find("BREVIA_DRIVE_C"), std::string::npos) << none.Out;

  // BREVIA_DATA_DIR pointing at the renamed folder makes the render work again.
  TToolResult fromEnv = run(clean + " BREVIA_DATA_DIR='" + (root / "elsewhere" / "brevia").string() + "'");
  EXPECT_EQ(fromEnv.Status, 0) << fromEnv.Out;
  fs::remove_all(root);
}

}  // namespace
