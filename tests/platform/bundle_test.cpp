/*
 * Builds application folders in a temporary directory and checks what is read back from their
 * Contents/Info.json. readBundle answers nothing for a missing path or a plain file; for a
 * directory it gives a bundle whose values may each be absent. installedApplication is tested on
 * several such folders, where folder order, entry names and exact identifiers decide which path is
 * returned.
 */
#include "core/platform/bundle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

TEST(Bundle, ReadsIdentifierAndOnlyASingleComponentExecutable) {
  const test::TempDir dir;
  EXPECT_FALSE(readBundle(dir.path("missing.app")));
  EXPECT_FALSE(readBundle(dir.write("file.app", "x")));

  // A directory without Info.json is still a bundle, only one without identifier or program.
  dir.mkdir("Empty.app");
  const auto empty = readBundle(dir.path("Empty.app"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->identifier);
  EXPECT_FALSE(empty->programPath());

  // The closing brace is missing: JSON that can't be parsed leaves the identifier empty and does
  // not throw.
  dir.write("Broken.app/Contents/Info.json", R"({"CFBundleIdentifier":"app.vell.Vell")");
  EXPECT_FALSE(readBundle(dir.path("Broken.app"))->identifier);
  // Values of the wrong type count as absent.
  dir.write("Wrong.app/Contents/Info.json", R"({"CFBundleIdentifier":7,"CFBundleExecutable":["x"]})");
  EXPECT_FALSE(readBundle(dir.path("Wrong.app"))->identifier);

  // The name is joined to Contents/MacOS/, so it must be one plain component: "../x" would lead to
  // Contents/x, outside that folder.
  const struct {
    nlohmann::json executable;
    bool usable;
  } cases[] = {{"Vell", true},  {"a b", true},      {"a/b", false},
               {"../x", false}, {".", false},       {"..", false},
               {"", false},     {"/bin/sh", false}, {std::string("a\0b", 3), false}};
  for (const auto& c : cases) {
    const nlohmann::json info = {{"CFBundleIdentifier", "app.vell.Vell"}, {"CFBundleExecutable", c.executable}};
    dir.write("Case.app/Contents/Info.json", info.dump());
    const auto bundle = readBundle(dir.path("Case.app"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier, "app.vell.Vell");
    EXPECT_EQ(bundle->programPath().has_value(), c.usable) << c.executable.dump();
    if (c.usable) {
      EXPECT_EQ(*bundle->programPath(), dir.path("Case.app/Contents/MacOS/") + c.executable.get<std::string>());
    }
  }
  // The file from the last round is still there, with the NUL in its name: infoValue gives the raw
  // value even where programPath refuses it.
  ASSERT_NE(readBundle(dir.path("Case.app"))->infoValue("CFBundleExecutable"), nullptr);
  EXPECT_EQ(readBundle(dir.path("Case.app"))->infoValue("VellOpenRequestVersion"), nullptr);
}

TEST(Bundle, InstalledApplicationsAreFoundByExactIdentifierInFolderOrder) {
  const test::TempDir dir;
  const auto app = [&](const std::string& path, const std::string& identifier) {
    dir.write(path + "/Contents/Info.json", nlohmann::json{{"CFBundleIdentifier", identifier}}.dump());
  };
  // In "first" only B.app matches app.vell.Vell: A.app has a longer identifier, C.bundle another
  // extension, and 0.app is a plain file.
  app("first/B.app", "app.vell.Vell");
  app("first/A.app", "app.vell.Vell.development");
  app("first/C.bundle", "app.vell.Vell");
  dir.write("first/0.app", "a file");
  app("second/A.app", "app.vell.Vell");
  const std::vector<std::string> folders = {dir.path("absent"), dir.path("first"), dir.path("second")};
  EXPECT_EQ(installedApplication("app.vell.Vell", folders), dir.path("first/B.app"));
  EXPECT_EQ(installedApplication("app.vell.Vell.development", folders), dir.path("first/A.app"));
  EXPECT_EQ(installedApplication("app.vell.Vell", {dir.path("second"), dir.path("first")}), dir.path("second/A.app"));
  // A mere prefix of an identifier is no match, and the absent folder is passed over without an
  // error.
  EXPECT_EQ(installedApplication("app.vell", folders), std::nullopt);
  // The link's name sorts before B.app, so it wins although it was made last. The result is the
  // link's own path, not its target.
  ASSERT_EQ(::symlink(dir.path("second/A.app").c_str(), dir.path("first/0-link.app").c_str()), 0);
  EXPECT_EQ(installedApplication("app.vell.Vell", folders), dir.path("first/0-link.app"));
}

}  // namespace
}  // namespace vell
