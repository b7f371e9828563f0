// A custom URI scheme request, its response, and the one-shot responder that answers it.
// The responder may be copied and called from any thread; the first answer wins. When the last
// copy goes away unanswered, the backend is told (with no response) so it can fail the request
// instead of leaking it inside the web view.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::runtime {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body of a scheme request. A backend whose engine already holds the body hands a reader,
// so that nothing is copied until the handler has looked at the headers, and no more than the
// handler accepts; the headless backend and tests hand the bytes. Main thread only.
class SchemeBody {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Reads the body, and at most `limit` + 1 bytes of it.
    using Reader = std::function<Bytes(std::size_t limit)>;

    SchemeBody() = default;
    SchemeBody(Bytes bytes)
        : m_bytes(std::move(bytes))
    {
    }
    static SchemeBody from_reader(Reader reader)
    {
        SchemeBody body;
        body.m_reader = std::move(reader);
        return body;
    }

    // The body when it holds at most `limit` bytes; null when it holds more. A reader runs on
    // the first call only, so every call must pass the same limit.
    const Bytes* read(std::size_t limit) const
    {
        if (m_reader)
            m_bytes = std::exchange(m_reader, nullptr)(limit);
        return m_bytes.size() > limit ? nullptr : &m_bytes;
    }

private:
    mutable Reader m_reader;
    mutable Bytes m_bytes;
};

struct SchemeRequest {
    std::string method;
    std::string uri;
    HeaderList headers;
    SchemeBody body;
};

struct SchemeResponse {
    std::uint16_t status { 200 };
    HeaderList headers;
    std::vector<std::uint8_t> body;
};

class SchemeResponder {
public:
    // Called exactly once: with the response, or with nothing when every copy was dropped
    // unanswered. It may run on any thread.
    using Finish = std::function<void(std::optional<SchemeResponse>)>;

    explicit SchemeResponder(Finish finish)
        : m_state(std::make_shared<State>(std::move(finish)))
    {
    }

    // Returns false when the request had already been answered.
    bool respond(SchemeResponse response) const
    {
        if (m_state->answered.exchange(true))
            return false;
        m_state->finish(std::move(response));
        return true;
    }

private:
    struct State {
        explicit State(Finish finish_)
            : finish(std::move(finish_))
        {
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State()
        {
            if (!answered.exchange(true) && finish)
                finish(std::nullopt);
        }
        Finish finish;
        std::atomic<bool> answered { false };
    };

    std::shared_ptr<State> m_state;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

}
