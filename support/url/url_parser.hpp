// The basic URL parser's state machine. Internal: callers go through Url.
#pragma once

#include "support/url/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::url {

class UrlParser {
public:
    // `input` must already be cleaned: no ASCII tab or newline, valid UTF-8.
    UrlParser(std::string_view input, Url& url, const Url* base, std::optional<ParseState> state_override);

    Expected<void> run();

    // Removes leading and trailing C0 controls and spaces, tabs and newlines everywhere, and repairs
    // invalid UTF-8. Answers `input` itself when it is already clean, else the cleaned copy in
    // `storage`.
    static std::string_view clean_input(std::string_view input, bool trim, std::string& storage);

    static void shorten_path(Url& url);

private:
    std::string_view m_input;
    Url& m_url;
    const Url* m_base;
    std::optional<ParseState> m_override;
};

}
