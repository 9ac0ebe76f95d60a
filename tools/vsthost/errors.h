// How vsthost fails: every error a user can cause is a HostError carrying the
// exit status that names its kind, and a message that says what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace vsthost {

// The process exit statuses, documented in the usage text.
enum class ExitStatus : int {
    ok = 0,
    internal = 1,       // a bug or an unexpected system failure
    usage = 2,          // a bad command line
    audioFile = 3,      // an input that cannot be read, an output that cannot be written
    pluginLoad = 4,     // a library that is missing or is no usable VST 2.4 plug-in
    pluginSetting = 5,  // an unknown program or parameter, or a value the plug-in refuses
};

class HostError : public std::runtime_error {
public:
    HostError(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

}  // namespace vsthost
