// The entry point of every test executable. Before any thread starts it removes the inherited git
// variables that would point git elsewhere (CTest's ENVIRONMENT sets HOME, TMPDIR, GIT_CONFIG_GLOBAL,
// GIT_CONFIG_NOSYSTEM and TZ), and makes sure the hermetic home and temporary folders exist.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// mkdir -p for the folder named by the variable: the folders live in /tmp, whose clean-up may remove
// them between two runs. Each missing level is made with mode 0755 whatever the umask, as the suite
// needs it: a step that runs as uid 65534 must be able to pass through them.
bool makeFolder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return true;
  const std::string path = value;
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (::mkdir(level.c_str(), 0755) == 0) {
      ::chmod(level.c_str(), 0755);
    } else if (errno != EEXIST) {
      std::fprintf(stderr, "test folder %s: cannot make %s: %s\n", variable, level.c_str(), std::strerror(errno));
      return false;
    }
    if (slash == std::string::npos) break;
  }
  return true;
}

}  // namespace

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
    if (!makeFolder(name)) return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
