// A custom URI scheme request, its response, and the one-shot responder that answers it.
// The responder may be copied and called from any thread; the first answer wins. When the last
// copy goes away unanswered, the backend is told (with no response) so it can fail the request
// instead of leaking it inside the web view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::runtime {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method;
    std::string uri;
    HeaderList headers;
    std::vector<std::uint8_t> body;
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
