// vsthost as a function: runs one command line and returns the exit status,
// writing reports to `out` and errors to `err`. main() and the tests call it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "brevolt_version.h"

namespace vsthost {

// The version of the tool, printed by --version: the project's.
constexpr const char* kToolVersion = brevolt::kVersionString;

// Where the program runs: whether `err` is a terminal, and how long a render
// runs before its progress line appears there (VSTHOST_PROGRESS_AFTER).
struct Console {
    bool errIsTerminal = false;
    double progressAfterSeconds = 2.0;
};

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const Console& console = {});

}  // namespace vsthost
