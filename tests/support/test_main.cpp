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
  for (const char* name : {"HOME", "TMPDIR"}) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] == '/') mkdir(value, 0700);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
