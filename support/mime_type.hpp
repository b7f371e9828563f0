// MimeType: a parsed media type (`type/subtype;name=value`), read and written the way browsers
// do, so that what a page sends as `Content-Type` is understood exactly as the page meant it.
// A plain value: any thread.
#pragma once

#include "support/expected.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::support {

class MimeType {
public:
    // Fails when there is no token type, no `/`, or no token subtype. Malformed parameters are
    // skipped, not failures; of two parameters with the same name the first one counts. The
    // input is UTF-8 (ill-formed sequences count as U+FFFD).
    static Expected<MimeType> parse(std::string_view input);

    // Type, subtype and parameter names are lowercase; values are kept as written (UTF-8).
    const std::string& type() const { return m_type; }
    const std::string& subtype() const { return m_subtype; }
    const std::vector<std::pair<std::string, std::string>>& parameters() const { return m_parameters; }
    std::string essence() const { return m_type + "/" + m_subtype; }

    // `type/subtype;name=value`, quoting a value that is empty or not a token.
    std::string serialize() const;

    // The whole type, parameters included, compared without regard to ASCII letter case, so
    // `application/json;charset=utf-8` is not the same as `application/json`. The order of the
    // parameters does not matter.
    bool same_as(const MimeType& other) const;

private:
    std::string m_type;
    std::string m_subtype;
    std::vector<std::pair<std::string, std::string>> m_parameters;
};

}
