// Fuzzes the URL parser: a URL on its own and against a base, the getters, one of the setters,
// and domain-to-ASCII. A URL that parses serializes to an href that parses back to itself.
//
// Input: the URL, then optionally '\n' and a base URL, then optionally '\n', one character
// choosing a setter and the value to set. ('\r' and '\t', which the parser strips like '\n',
// still reach it inside each part.)
#include "fuzz/common/fuzz_input.hpp"
#include "support/url/url.hpp"

using namespace corvane;

namespace {

void check_round_trip(const url::Url& url)
{
    auto const href = url.href();
    auto const again = url::Url::parse(href);
    QDX_FUZZ_CHECK(again.has_value());
    QDX_FUZZ_CHECK(again->href() == href);
}

void read_everything(const url::Url& url)
{
    (void)url.origin();
    (void)url.protocol();
    (void)url.host();
    (void)url.hostname();
    (void)url.port();
    (void)url.pathname();
    (void)url.search();
    (void)url.hash();
    (void)url.port_or_default();
}

void set_one(url::Url& url, std::string_view setter)
{
    if (setter.empty())
        return;
    auto const value = setter.substr(1);
    switch (static_cast<unsigned char>(setter.front()) % 10) {
    case 0: (void)url.set_href(value); break;
    case 1: url.set_protocol(value); break;
    case 2: url.set_username(value); break;
    case 3: url.set_password(value); break;
    case 4: url.set_host(value); break;
    case 5: url.set_hostname(value); break;
    case 6: url.set_port(value); break;
    case 7: url.set_pathname(value); break;
    case 8: url.set_search(value); break;
    default: url.set_hash(value); break;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const [input, rest] = qdx::fuzz::split_once(qdx::fuzz::as_text(data, size), '\n');
    auto const [base_text, setter] = qdx::fuzz::split_once(rest, '\n');

    (void)url::domain_to_ascii(input);

    auto parsed = url::Url::parse(input);
    if (!base_text.empty()) {
        if (auto const base = url::Url::parse(base_text)) {
            check_round_trip(*base);
            parsed = url::Url::parse(input, &*base);
        }
    }
    if (!parsed)
        return 0;
    read_everything(*parsed);
    check_round_trip(*parsed);

    set_one(*parsed, setter);
    read_everything(*parsed);
    check_round_trip(*parsed);
    return 0;
}
