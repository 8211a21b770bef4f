// The entry point of every test executable. Before any thread starts it removes the inherited git
// variables that would point git elsewhere (CTest's ENVIRONMENT sets HOME, TMPDIR, GIT_CONFIG_GLOBAL,
// GIT_CONFIG_NOSYSTEM and TZ), and makes sure the hermetic home and temporary folders exist.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> drop;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string pair = *entry;
    const std::string name = pair.substr(0, pair.find('='));
    if (name.rfind("GIT_", 0) == 0 && name != "GIT_CONFIG_NOSYSTEM" && name != "GIT_CONFIG_GLOBAL") {
      drop.push_back(name);
    }
  }
  for (const auto& name : drop) unsetenv(name.c_str());
  // mkdir -p: the hermetic folders' common parent may have been removed since the build configured it.
  for (const char* name : {"HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') continue;
    const std::string path = value;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0700);
      if (slash == std::string::npos) break;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
