/*
 * Sets up the fake agent program in a directory of its own and reads back the files it leaves
 * there. The two sides share no memory: the scenario goes in as a file before the run, and the
 * record and pids come out as files.
 */
#include "tests/support/fake_agent_fixture.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vell::test {

namespace fs = std::filesystem;

void installFakeAgent(const std::string& path) {
  fs::copy_file(VELL_TEST_FAKE_AGENT, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms(0755));
}

// path_ is built from directory_, so directory_ must stay declared first in the class.
FakeAgent::FakeAgent(std::string_view name, const nlohmann::json& scenario) : path_(directory_.path(name)) {
  installFakeAgent(path_);
  if (!scenario.empty()) directory_.write("scenario.json", scenario.dump());
}

bool FakeAgent::ran() const { return fs::exists(path_ + ".record.json"); }

nlohmann::json FakeAgent::record() const {
  if (!ran()) throw std::runtime_error("the fake agent " + path_ + " has not run");
  return nlohmann::json::parse(readFile(path_ + ".record.json"));
}

std::pair<int, int> FakeAgent::waitForPids(std::chrono::milliseconds patience) const {
  const auto until = std::chrono::steady_clock::now() + patience;
  const std::string path = path_ + ".pids";
  while (!fs::exists(path)) {
    // A pid is above zero, so a pair of zeros cannot be mistaken for a result.
    if (std::chrono::steady_clock::now() >= until) return {0, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream file(path);
  int child = 0;
  int grandchild = 0;
  file >> child >> grandchild;
  return {child, grandchild};
}

bool processEnds(int pid, std::chrono::milliseconds patience) {
  // waitpid works only for our own children; a pidfd becomes readable when any process ends. ESRCH
  // means that it has already gone.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(patience.count()));
  ::close(fd);
  return ready == 1;
}

}  // namespace vell::test
