// The repository environment report of the settings view (RepositoryEnvironmentInfo).
//
// A plain value built with designated initializers (every field, in declaration order); no equality.
// Pure, no I/O, thread-safe as a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/remote_records.hpp"

namespace vell {

// The repository environment report of the settings view; the last three fields are display texts.
// No equality.
struct RepositoryEnvironmentInfo {
  std::string root;
  std::string commonDirectory;
  bool isLinkedWorktree;
  std::vector<GitRemote> remotes;
  bool autoPullDisabled;
  std::optional<std::string> currentBranch;    // absent when detached
  std::optional<std::string> trackedUpstream;  // the remote-tracking branch followed; absent when none
  bool resetProtectionActive;                  // automatic updates are limited to fetching
  std::string gitignorePath;
  bool gitignoreExists;
  std::string excludePath;
  bool excludeExists;
  std::string hooksPath;
  std::vector<std::string> activeHooks;
  std::string commitGpgSign;
  std::string coreAutoCRLF;
  std::string coreIgnoreCase;
};

}  // namespace vell
