// vsthost: a command-line host for Linux VST 2.4 plug-ins (see app.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/vsthost/app.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = vsthost::run(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
