#pragma once
// The movie path carried by the command line.
#include <string>
#include <vector>

// The arguments after the program's name, as the argument parser yields them, joined with
// single blanks. Nothing else is done: not trimmed, not tested, not made absolute.
std::string JoinStartPath(const std::vector<std::string>& args);

// The arguments of main() after the program's own name.
std::vector<std::string> ArgumentsAfterProgramName(int argc, char** argv);
