// URL Pattern benchmarks: the access check's hot path (test() on a parsed URL) for the three
// remote patterns of the grants, and pattern compilation at start-up.
#include "support/url/url.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <benchmark/benchmark.h>

namespace {

using corvane::url::Url;
using corvane::urlpattern::UrlPattern;

// Fills in the components a grant leaves open: search and hash become "*", and so does a pathname
// that is absent, empty or just "/". Both the parse and the create results are dereferenced
// directly, so every text passed here is expected to parse and compile.
UrlPattern remote_pattern(std::string_view text)
{
    auto init = corvane::urlpattern::parse_constructor_string(text);
    if (!init->search || init->search->empty())
        init->search = "*";
    if (!init->hash || init->hash->empty())
        init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname = "*";
    return *UrlPattern::create(*init);
}

void test_url(benchmark::State& state, std::string_view pattern_text, std::string_view url_text)
{
    // Pattern and URL are built once before the loop, so only test() is timed.
    auto const pattern = remote_pattern(pattern_text);
    auto const url = *Url::parse(url_text);
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.test(url));
}

BENCHMARK_CAPTURE(test_url, gateway_match, "https://gateway.qadrix.org/*", "https://gateway.qadrix.org/login?x=1#top");
BENCHMARK_CAPTURE(test_url, gateway_other_host, "https://gateway.qadrix.org/*", "https://evil.example/login");
BENCHMARK_CAPTURE(test_url, localhost_match, "http://localhost:3000/*", "http://localhost:3000");
BENCHMARK_CAPTURE(test_url, localhost_other_port, "http://localhost:3000/*", "http://localhost:3001/login");
// In URL Pattern syntax, "*" in the hostname matches any run of characters, dots included, so
// "10.20" fills it.
BENCHMARK_CAPTURE(test_url, lan_match, "http://192.168.*:3000/*", "http://192.168.10.20:3000/login");
BENCHMARK_CAPTURE(test_url, lan_other_host, "http://192.168.*:3000/*", "http://10.0.0.1:3000/login");

void compile_pattern(benchmark::State& state, std::string_view pattern_text)
{
    // Each iteration repeats the whole of remote_pattern, parsing the constructor string and
    // compiling the pattern.
    for (auto _ : state)
        benchmark::DoNotOptimize(remote_pattern(pattern_text));
}

BENCHMARK_CAPTURE(compile_pattern, gateway, "https://gateway.qadrix.org/*");
BENCHMARK_CAPTURE(compile_pattern, lan, "http://192.168.*:3000/*");

}
