// What a launch of QDX Desktop was asked to do, read before anything else is built: the links it
// was started with.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace qdx {

// The links the program was started with: the hrefs of the arguments after the program's name
// that parse as URLs. A desktop's URL opener starts us with the link as the argument.
std::vector<std::string> launch_links(std::span<char* const> arguments);

}
