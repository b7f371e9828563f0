// Header maps and header validity.
#include "support/http.hpp"

#include <algorithm>

namespace corvane::support {

namespace {

    // Compares the lengths first (the four-iterator std::equal), so "Host" and "Hos" differ; only
    // ASCII A to Z fold to lowercase, and every other byte, UTF-8 bytes included, must match
    // exactly.
    bool same_name(std::string_view a, std::string_view b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
            return lower(x) == lower(y);
        });
    }

    bool is_token_char(char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        // The tchar punctuation; the ASCII letters and digits were accepted above.
        return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }

}

bool is_valid_header_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

bool is_valid_header_value(std::string_view value)
{
    // A byte of 0x80 or more fails whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E), so no UTF-8 text passes.
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const
{
    // Scans in insertion order, so of two `Accept` entries the earlier wins; the view points into
    // the stored string and stays valid only until the map changes.
    for (const auto& [key, value] : m_entries) {
        if (same_name(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

std::vector<std::string_view> HeaderMap::get_all(std::string_view name) const
{
    std::vector<std::string_view> values;
    for (const auto& [key, value] : m_entries) {
        if (same_name(key, name))
            values.emplace_back(value);
    }
    return values;
}

void HeaderMap::append(std::string name, std::string value)
{
    m_entries.emplace_back(std::move(name), std::move(value));
}

void HeaderMap::set(std::string name, std::string value)
{
    const auto first = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return same_name(entry.first, name); });
    if (first == m_entries.end()) {
        m_entries.emplace_back(std::move(name), std::move(value));
        return;
    }
    // No entry before `first` matches, so the erase below moves nothing in front of `index`, and
    // the index stays a valid insert position. Example: [A, b, B, c] with set("b") gives index 1,
    // the erase leaves [A, c], and the insert makes [A, b, c]; the stored name takes the caller's
    // spelling.
    const auto index = first - m_entries.begin();
    std::erase_if(m_entries, [&](const Entry& entry) { return same_name(entry.first, name); });
    m_entries.emplace(m_entries.begin() + index, std::move(name), std::move(value));
}

void HeaderMap::remove(std::string_view name)
{
    // Removes every entry of that name whatever its case; a name not present leaves the map
    // unchanged.
    std::erase_if(m_entries, [&](const Entry& entry) { return same_name(entry.first, name); });
}

}
