// The name rule shared by window labels, web view labels and event names: every character is
// Unicode alphabetic, Unicode numeric (general category N), or one of `-`, `/`, `:`, `_`.
// The empty name passes. ASCII is the fast path; other characters are tested against PCRE2's
// Unicode tables. Any thread.
#pragma once

#include <string_view>

namespace corvane::support {

// False for text that is not UTF-8.
bool is_valid_name(std::string_view name);

}
