// Running a host program from a test that drives a real host (native builds
// only: qemu-user cannot start a guest process).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testshell {

struct Output {
    int status = -1;
    std::string text;
};

// Runs a shell command; its standard output and error come back together.
inline Output run(const std::string& command) {
    Output out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// A single-quoted shell word (the paths the tests pass hold no quote).
inline std::string quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace testshell
