// vsthost: a command-line host for Linux VST 2.4 plug-ins (see app.h).
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vsthost/app.h"

int main(int argc, char** argv) {
    // The program name in argv[0] is left out, so the command word comes first.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    vsthost::Console console;
    console.errIsTerminal = isatty(STDERR_FILENO) == 1;
    // Used only if the whole value is a number of zero or more; otherwise the Console default
    // stays, without a message.
    if (const char* after = std::getenv("VSTHOST_PROGRESS_AFTER")) {
        char* end = nullptr;
        const double seconds = std::strtod(after, &end);
        if (end != after && *end == '\0' && seconds >= 0.0) console.progressAfterSeconds = seconds;
    }
    const int status = vsthost::run(arguments, std::cout, std::cerr, console);
    std::cout.flush();
    return status;
}
