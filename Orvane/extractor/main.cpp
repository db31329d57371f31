#include <iostream>
#include <string>
#include <vector>

#include "Orvane/core/commandline/ExtractCommand.hpp"

// Every argument is a file to unpack beside itself.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Orvane::runExtractCommand(arguments, std::cout, std::cerr);
}
