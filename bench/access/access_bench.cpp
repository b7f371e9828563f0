// The access check runs for every page call, under a lock that serializes all calls: it must
// stay far below the cost of the call itself (the aim is well under 2 microseconds).
#include "context/generated_context.hpp"

#include <benchmark/benchmark.h>

namespace {

using corvane::ipc::CallOrigin;

const corvane::Context& context()
{
    static const corvane::Context built = qdx::make_context();
    return built;
}

CallOrigin remote(std::string_view text) { return CallOrigin::remote(*corvane::url::Url::parse(text)); }

void check(benchmark::State& state, std::string_view command, const CallOrigin& origin)
{
    const auto& authority = context().runtime_authority;
    for (auto _ : state) {
        auto entries = authority.resolve_access(command, "main", "main", origin);
        benchmark::DoNotOptimize(entries);
    }
}

void local_call(benchmark::State& state) { check(state, "plugin:window|inner_size", CallOrigin::local()); }

// The LAN pattern is the last of the four entries, so this call tests every remote pattern.
void remote_call_lan(benchmark::State& state)
{
    check(state, "plugin:window|inner_size", remote("http://192.168.10.20:3000/login"));
}

void remote_call_gateway(benchmark::State& state)
{
    auto url = *corvane::url::Url::parse(qdx::gateway_url());
    check(state, "plugin:window|inner_size", CallOrigin::remote(std::move(url)));
}

void remote_call_unmatched(benchmark::State& state)
{
    check(state, "plugin:window|inner_size", remote("https://elsewhere.example/"));
}

void refused_command(benchmark::State& state)
{
    check(state, "plugin:window|set_title", remote("http://192.168.10.20:3000/login"));
}

// Dispatch only needs to know whether a grant exists: the check without copies.
void remote_call_lan_without_copies(benchmark::State& state)
{
    const auto& authority = context().runtime_authority;
    const auto origin = remote("http://192.168.10.20:3000/login");
    for (auto _ : state) {
        auto entries = authority.find_access("plugin:window|inner_size", "main", "main", origin);
        benchmark::DoNotOptimize(entries);
    }
}

}

BENCHMARK(local_call);
BENCHMARK(remote_call_gateway);
BENCHMARK(remote_call_lan);
BENCHMARK(remote_call_lan_without_copies);
BENCHMARK(remote_call_unmatched);
BENCHMARK(refused_command);
