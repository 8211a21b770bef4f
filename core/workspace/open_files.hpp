// WorkspaceOpenFiles: one request directory of the open-request exchange, and the operations of both
// sides on it.
//
// Every request lives in a fresh directory named by an upper-case UUID below the base directory
// ~/.cache/app.vell.Vell/OpenRequests; both are private (a directory of the effective user with no group
// or other permission bits). The tool calls create(), has the app open requestPath(), calls
// waitForReply() and finally cleanUp(). The app, handed the request file's path, calls receive(), then
// takeRequest() (which removes the request file before decoding it, so a request is acted on at most
// once), and reply(). Work inside the directories goes through descriptors opened O_NOFOLLOW and checked
// with fstat; the reply is written under a temporary name and renamed into place, so the tool never
// reads a partial reply.
//
// Blocking; waitForReply() polls every 40 ms and honours its stop token at each sleep. Throws VellError
// (the exchange's own checks and the JSON forms), CancellationError and std::system_error (file
// errors). A value type; distinct objects may be used from distinct threads.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/workspace/open_request.hpp"

namespace vell {

class WorkspaceOpenFiles {
 public:
  static constexpr std::string_view requestFileName = "request.vell-open";
  static constexpr std::string_view replyFileName = "reply.json";
  // The app refuses request files larger than this before reading them.
  static constexpr std::int64_t requestSizeLimit = 65536;
  // The tool reads at most this much of a reply; more is a failure at once.
  static constexpr std::int64_t replySizeLimit = std::int64_t{1024} * 1024;
  static constexpr std::chrono::milliseconds pollInterval{40};

  // The base directory of the current user (from the home directory, each time it is asked).
  static std::string baseDirectory();

  // ---- The tool's side ----

  // Validates the request, creates the base directory if needed (0700 for each directory it makes),
  // refuses a base directory that is not private, makes a new request directory (exactly 0700) and
  // writes the request file (0600) into it. On any failure after the request directory exists, the
  // directory is removed again before the error is thrown.
  static WorkspaceOpenFiles create(const WorkspaceOpenRequest& request);
  // The same below another base directory (an absolute, standardized path).
  static WorkspaceOpenFiles create(const WorkspaceOpenRequest& request, const std::string& base);

  // Checks for the reply file at once, then every 40 ms until `timeout` has passed. Returns the decoded
  // reply; a reply file that is not a regular file, is larger than replySizeLimit or does not decode
  // ends the wait at once with its error. A stop request during a sleep throws CancellationError; no
  // reply before the deadline throws the time-out VellError. A timeout of zero or less checks once,
  // sleeps once and times out.
  [[nodiscard]] WorkspaceOpenReply waitForReply(std::chrono::milliseconds timeout, std::stop_token token = {}) const;

  // Removes the request directory with everything in it, never following a link. Never fails.
  void cleanUp() const noexcept;

  // ---- The app's side ----

  // Accepts the reference the app was started with: an absolute path or a file URL of one (host empty
  // or "localhost", percent-encoded bytes decoded). The file must be named request.vell-open, its parent
  // must be named as a UUID and its grandparent must be the base directory (compared as standardized
  // texts, links not resolved); both directories must be private.
  static WorkspaceOpenFiles receive(std::string_view reference);
  // The same against another base directory (an absolute, standardized path).
  static WorkspaceOpenFiles receive(std::string_view reference, const std::string& base);

  // Reads the request file without following a link (a regular file of the effective user, at most
  // requestSizeLimit bytes, else VellError and the file stays), removes it, then decodes and validates
  // it. A missing file (already taken, or the tool gave up) is the platform's error.
  [[nodiscard]] WorkspaceOpenRequest takeRequest() const;

  // Writes the reply file atomically, replacing an earlier reply. Throws VellError (encoding) or
  // std::system_error (the directory is gone, for instance).
  void reply(const WorkspaceOpenReply& reply) const;

  // ---- Shared ----

  [[nodiscard]] const std::string& directory() const noexcept { return directory_; }
  [[nodiscard]] std::string requestPath() const;
  [[nodiscard]] std::string replyPath() const;

 private:
  explicit WorkspaceOpenFiles(std::string directory) : directory_(std::move(directory)) {}

  // Throws the platform's error when the item's attributes cannot be read (nothing there included), and
  // VellError when it is no directory (a symbolic link is not followed), belongs to another user or has
  // group or other permission bits.
  static void validatePrivateDirectory(const std::string& path);

  std::string directory_;
};

}  // namespace vell
