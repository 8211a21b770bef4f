// Opening a file with an application bundle: the bundle's program is started with the file's path as
// its one argument, in a new session (it leads its own process group), with an empty signal mask and
// default signal dispositions, its standard streams on /dev/null, working directory "/", no other
// inherited descriptor and the caller's environment (spawnChild, detached). The call does not wait for
// the program; a thread of its own reaps it when it ends, so no zombie stays behind in a long-running
// caller.
//
// Blocking only while the program starts; thread-safe. A failure to start (no usable program in the
// bundle, exec failure) is std::system_error.
#pragma once

#include <string>

namespace vell {

void openWithApplication(const std::string& filePath, const std::string& bundlePath);

}  // namespace vell
