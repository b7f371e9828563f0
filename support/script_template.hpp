// A page script template whose raw placeholders (`__RAW_name__`) are filled by concatenation: it
// is cut at its placeholders once, so a script sent per call (an event delivery, a channel
// message) costs one string of the final size. The file's final newline is not part of the
// script. Any thread; a template is immutable once made.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::support {

class ScriptTemplate {
public:
    // Cuts `text` at every `__RAW_<name>__` whose name is in `names`; slot i is names[i]. Other
    // text, other placeholders included, is kept as it is.
    ScriptTemplate(std::string_view text, std::initializer_list<std::string_view> names);

    // The script with every occurrence of slot i replaced by values[i]. A missing value is empty.
    std::string fill(std::initializer_list<std::string_view> values) const;

private:
    struct Piece {
        std::string_view literal;
        std::size_t slot; // the slot after the literal; npos after the last piece
    };
    std::vector<Piece> m_pieces;
};

}
