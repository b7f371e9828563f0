// Fuzzes the URL Pattern parser and matcher: a constructor string (with an optional base URL)
// compiled to regular expressions, then matched against a URL, as the access check matches a
// page's URL against the grants' patterns.
//
// Input: the pattern, then optionally '\n' and a URL to match, then optionally '\n' and a base
// URL. A pattern starting with '~' is compiled with ignore_case.
#include "fuzz/common/fuzz_input.hpp"
#include "support/urlpattern/url_pattern.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto [pattern_text, rest] = qdx::fuzz::split_once(qdx::fuzz::as_text(data, size), '\n');
    auto const [input, base] = qdx::fuzz::split_once(rest, '\n');

    urlpattern::UrlPatternOptions options;
    if (pattern_text.starts_with('~')) {
        options.ignore_case = true;
        pattern_text.remove_prefix(1);
    }
    std::optional<std::string_view> base_url;
    if (!base.empty())
        base_url = base;

    (void)urlpattern::parse_constructor_string(pattern_text, base_url);
    auto const pattern = urlpattern::UrlPattern::create(pattern_text, base_url, options);
    if (!pattern)
        return 0;

    // The components' pattern strings compiled again as a dictionary. Not every one does: a
    // fixed text that canonicalizes to nothing (a lone tab) can leave "**?" between two
    // wildcards, which reads back differently, as the standard's generation has it.
    urlpattern::UrlPatternInit init;
    init.protocol = pattern->protocol();
    init.username = pattern->username();
    init.password = pattern->password();
    init.hostname = pattern->hostname();
    init.port = pattern->port();
    init.pathname = pattern->pathname();
    init.search = pattern->search();
    init.hash = pattern->hash();
    (void)urlpattern::UrlPattern::create(init, options);

    auto const tested = pattern->test(input, base_url);
    auto const executed = pattern->exec(input, base_url);
    QDX_FUZZ_CHECK(tested.has_value() == executed.has_value());
    if (tested && executed)
        QDX_FUZZ_CHECK(*tested == executed->has_value());
    if (auto const url = url::Url::parse(input)) {
        bool const matched = pattern->test(*url);
        if (!base_url && tested)
            QDX_FUZZ_CHECK(matched == *tested);
    }
    return 0;
}
