// Small helpers shared by the fuzz targets: the input as text, splitting it into fields, and a
// check that turns a broken invariant into a finding (an abort libFuzzer reports with the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace qdx::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// The text up to the first `separator`, and the rest after it (empty when there is none).
inline std::pair<std::string_view, std::string_view> split_once(std::string_view text, char separator)
{
    auto const at = text.find(separator);
    if (at == std::string_view::npos)
        return { text, {} };
    return { text.substr(0, at), text.substr(at + 1) };
}

[[noreturn]] inline void invariant_broken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

}

#define QDX_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::qdx::fuzz::invariant_broken(#condition, __FILE__, __LINE__);                         \
    } while (false)
