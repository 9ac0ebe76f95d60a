// vsthost as a function: runs one command line and returns the exit status,
// writing reports to `out` and errors to `err`. main() and the tests call it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vsthost {

// The version of the tool, printed by --version.
constexpr const char* kToolVersion = "1.0.0";

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace vsthost
