/*
 * Hands the arguments, program name included, to diskwright::run and returns its status.
 */
#include <iostream>

#include "disktool/Dispatch.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    std::vector<std::string> args(argv, argv + argc);
    return diskwright::run(args, std::cout, std::cerr);
}
