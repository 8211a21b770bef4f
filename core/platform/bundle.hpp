// Application bundles: a directory Name.app whose Contents/Info.json is a JSON object with at least
// CFBundleIdentifier, CFBundleExecutable and the app's own keys, and whose program lies at
// Contents/MacOS/<CFBundleExecutable>. Also the lookup of an installed application by its bundle
// identifier (~/Applications, then /Applications).
//
// Blocking (file-system metadata and one small read per bundle), thread-safe. Reading a bundle never
// throws for a malformed bundle: what cannot be read is simply absent.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

struct ApplicationBundle {
  std::string path;                       // the bundle directory, as given
  std::optional<std::string> identifier;  // CFBundleIdentifier when it is a text
  // CFBundleExecutable when it is a text that is one path component (not empty, no "/", not "." or "..",
  // no NUL); absent otherwise, so that a bundle can never name a program outside Contents/MacOS.
  std::optional<std::string> executable;
  nlohmann::json info;  // the information dictionary; an empty object when Info.json is missing or invalid

  // The value of a key of the information dictionary, or none.
  [[nodiscard]] const nlohmann::json* infoValue(std::string_view key) const;
  // Contents/MacOS/<executable>, or none without a usable executable name.
  [[nodiscard]] std::optional<std::string> programPath() const;
};

// The largest Info.json that is read.
inline constexpr std::size_t kBundleInfoLimit = std::size_t{1024} * 1024;

// The bundle at `path`: none when no directory is there (a symbolic link to one counts).
std::optional<ApplicationBundle> readBundle(const std::string& path);

// ~/Applications, then /Applications.
std::vector<std::string> applicationFolders();

// The first bundle, in the folders' order and by name within a folder, whose name ends in ".app" and
// whose identifier is exactly `bundleIdentifier`; none when there is none.
std::optional<std::string> installedApplication(std::string_view bundleIdentifier,
                                                const std::vector<std::string>& folders = applicationFolders());

}  // namespace vell
