// The program's arguments, in UTF-8, without the program's own name.
#pragma once

#include <string>
#include <vector>

namespace morvex::host {

std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace morvex::host
