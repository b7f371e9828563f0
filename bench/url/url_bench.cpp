// URL parsing costs on the paths the access check takes for every page call.
#include "support/url/url.hpp"

#include <benchmark/benchmark.h>

namespace {

using corvane::url::Url;

// Times Url::parse alone on an absolute URL with a path, a query and a fragment; the parsed result
// goes to DoNotOptimize so the parse is not dropped as unused.
void parse_gateway_url(benchmark::State& state)
{
    for (auto _ : state) {
        auto url = Url::parse("https://gateway.qadrix.org/app/messages/inbox?page=2&filter=unread#latest");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_gateway_url);

void parse_gateway_url_and_serialize(benchmark::State& state)
{
    for (auto _ : state) {
        auto url = Url::parse("https://gateway.qadrix.org/app/messages/inbox?page=2&filter=unread#latest");
        // The parse result is dereferenced without a check, so this case relies on the URL
        // parsing; href() and origin() add the cost of serializing it back.
        auto href = url->href();
        auto origin = url->origin();
        benchmark::DoNotOptimize(href);
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(parse_gateway_url_and_serialize);

void parse_relative_against_base(benchmark::State& state)
{
    // The base is parsed once outside the loop, so each iteration times only the relative
    // resolution.
    const auto base = Url::parse("https://gateway.qadrix.org/app/messages/inbox?page=2");
    for (auto _ : state) {
        auto url = Url::parse("../contacts/list?sort=name", &*base);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_relative_against_base);

void parse_idn_host(benchmark::State& state)
{
    for (auto _ : state) {
        // The host labels hold non-ASCII bytes written as escapes, so parsing must turn the host
        // into its ASCII form.
        auto url = Url::parse("https://b\xC3\xBC" "cher.\xE4\xBE\x8B\xE5\xAD\x90.example/login");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_idn_host);

void parse_idn_host_lenient_path(benchmark::State& state)
{
    // A symbol that IDNA2008 rejects takes the lenient path with its extra libidn2 calls.
    for (auto _ : state) {
        auto url = Url::parse("https://\xE2\x99\xA5.example/login");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_idn_host_lenient_path);

}
