// Generates the input tree of the scanner benchmark: many plain directories with repositories among
// them (some with linked worktrees, a few bare, a few nested in other work trees), and runs programs
// with posix_spawn for the generator and for the bare baseline. Benchmark code only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace vell::bench {

// Runs argv[0] (an absolute path) with `environment` in `directory`; returns its exit status and, when
// `output` is given, its standard output. Standard error goes to /dev/null.
inline int spawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        const std::string& directory, std::string* output) {
  int pipeFds[2] = {-1, -1};
  if (output != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& pair : environment) env.push_back(const_cast<char*>(pair.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) close(pipeFds[1]);
  if (spawned != 0) {
    if (output != nullptr) close(pipeFds[0]);
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " + argv[0]);
  }
  if (output != nullptr) {
    output->clear();
    char buffer[4096];
    for (;;) {
      const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
      if (count > 0) {
        output->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + path);
  }
}

inline void writeFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::system_error(errno, std::generic_category(), "fopen " + path);
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

struct TreeShape {
  int groups = 50;         // root/gNN
  int areas = 20;          // root/gNN/aNN
  int leaves = 20;         // root/gNN/aNN/dNN: groups * areas * leaves plain directories
  int repositories = 180;  // non-bare repositories with a commit each
  int nested = 10;         // of those, placed inside another repository's work tree
  int withWorktree = 20;   // of the others, with one linked worktree each
  int bare = 10;           // bare clones
};

struct GeneratedTree {
  std::string root;
  std::vector<std::string> halfRoots;  // the first half of the groups, for the memory comparison
  int plainDirectories = 0;
  int repositories = 0;  // found entries expected: repositories + worktrees + bare ones
};

inline std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

// What generateTree makes of `shape` below `root`, without touching the file system.
inline GeneratedTree describeTree(const std::string& root, const TreeShape& shape) {
  GeneratedTree tree{.root = root, .halfRoots = {}, .plainDirectories = 0, .repositories = 0};
  for (int g = 0; g < shape.groups / 2; ++g) tree.halfRoots.push_back(root + "/g" + twoDigits(g));
  tree.plainDirectories = shape.groups * shape.areas * shape.leaves;
  tree.repositories = shape.repositories + shape.withWorktree + shape.bare;
  return tree;
}

// Builds the tree below `root` (which must not exist) with the given git executable and a hermetic
// environment. Takes a few seconds: every repository gets a real commit.
inline GeneratedTree generateTree(const std::string& root, const std::string& git, const TreeShape& shape) {
  const std::vector<std::string> environment = {"HOME=" + root + "/.home",
                                                "GIT_CONFIG_NOSYSTEM=1",
                                                "GIT_CONFIG_GLOBAL=/dev/null",
                                                "GIT_AUTHOR_NAME=Bench",
                                                "GIT_AUTHOR_EMAIL=bench@example",
                                                "GIT_AUTHOR_DATE=2024-01-01T00:00:00Z",
                                                "GIT_COMMITTER_NAME=Bench",
                                                "GIT_COMMITTER_EMAIL=bench@example",
                                                "GIT_COMMITTER_DATE=2024-01-01T00:00:00Z",
                                                "PATH=/usr/bin:/bin",
                                                "LC_ALL=C.UTF-8"};
  auto run = [&](const std::vector<std::string>& arguments, const std::string& directory) {
    std::vector<std::string> argv = {git};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (spawnAndWait(argv, environment, directory, nullptr) != 0) {
      throw std::runtime_error("git failed in " + directory + ": " + arguments.front());
    }
  };
  const auto two = twoDigits;
  makeDirectory(root);
  makeDirectory(root + "/.home");
  for (int g = 0; g < shape.groups; ++g) {
    const std::string group = root + "/g" + two(g);
    makeDirectory(group);
    for (int a = 0; a < shape.areas; ++a) {
      const std::string area = group + "/a" + two(a);
      makeDirectory(area);
      for (int d = 0; d < shape.leaves; ++d) makeDirectory(area + "/d" + two(d));
    }
  }

  std::vector<std::string> repositories;
  auto placeOf = [&](int index) {
    return root + "/g" + two(index % shape.groups) + "/a" + two((index * 7) % shape.areas) + "/repo-" +
           std::to_string(index);
  };
  for (int index = 0; index < shape.repositories; ++index) {
    std::string path;
    if (index < shape.nested) {
      path = placeOf(shape.nested + index) + "/vendor/lib-" + std::to_string(index);
    } else {
      path = placeOf(index);
    }
    repositories.push_back(path);
  }
  // The hosts of nested repositories are made first so that the nested ones land in their work trees.
  for (int pass = 0; pass < 2; ++pass) {
    for (int index = 0; index < shape.repositories; ++index) {
      if ((index < shape.nested) != (pass == 1)) continue;
      const std::string& path = repositories[static_cast<std::size_t>(index)];
      if (pass == 1) makeDirectory(path.substr(0, path.rfind('/')));
      makeDirectory(path);
      makeDirectory(path + "/src");
      makeDirectory(path + "/docs");
      writeFile(path + "/README", "repository " + std::to_string(index) + "\n");
      writeFile(path + "/src/main.c", "int main(void) { return 0; }\n");
      run({"init", "-q", "-b", "main"}, path);
      run({"add", "README", "src"}, path);
      run({"commit", "-q", "-m", "Initial"}, path);
    }
  }
  for (int index = shape.nested; index < shape.nested + shape.withWorktree; ++index) {
    const std::string& path = repositories[static_cast<std::size_t>(index)];
    run({"worktree", "add", "-q", "-b", "topic", path + "-topic"}, path);
  }
  for (int index = 0; index < shape.bare; ++index) {
    const std::string& source = repositories[static_cast<std::size_t>(shape.repositories - 1 - index)];
    run({"clone", "-q", "--bare", source, placeOf(shape.repositories + index) + ".git"}, root);
  }
  return describeTree(root, shape);
}

}  // namespace vell::bench
