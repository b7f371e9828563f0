#include "app/launch.hpp"

#include "support/url/url.hpp"

namespace qdx {

std::vector<std::string> launch_links(std::span<char* const> arguments)
{
    std::vector<std::string> links;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (!arguments[index])
            continue;
        // The href is plain ASCII whatever the argument's bytes were, as the session bus needs.
        if (auto url = corvane::url::Url::parse(arguments[index]))
            links.push_back(url->href());
    }
    return links;
}

}
