// Fuzzes the `ipc` scheme road's reading of a request: method, URI, headers and body as a page
// (or anything inside the web view) can send them, through parse_scheme_request, and the
// answers the transport builds from what it read.
//
// Input, so that seeds stay readable: "METHOD URI" on the first line, then "Name: value" lines
// up to an empty line, then the body bytes. Only '\n' ends a line, so a '\r' or any other byte
// stays inside a header value.
#include "core/protocol.hpp"
#include "fuzz/common/fuzz_input.hpp"
#include "support/percent.hpp"

#include <algorithm>
#include <cctype>

using namespace corvane;

namespace {

runtime::SchemeRequest read_request(std::string_view text)
{
    runtime::SchemeRequest request;
    auto [line, rest] = qdx::fuzz::split_once(text, '\n');
    auto const [method, uri] = qdx::fuzz::split_once(line, ' ');
    request.method = std::string(method);
    request.uri = std::string(uri);
    while (!rest.empty()) {
        auto [header, after] = qdx::fuzz::split_once(rest, '\n');
        rest = after;
        if (header.empty())
            break;
        auto [name, value] = qdx::fuzz::split_once(header, ':');
        if (value.starts_with(' '))
            value.remove_prefix(1);
        request.headers.emplace_back(std::string(name), std::string(value));
    }
    request.body = support::Bytes(rest.begin(), rest.end());
    return request;
}

// Every response of the scheme road ends with the two CORS headers.
bool ends_with_cors(const runtime::SchemeResponse& response)
{
    auto const& headers = response.headers;
    return headers.size() >= 2 && headers[headers.size() - 2].first == "access-control-allow-origin"
        && headers.back().first == "access-control-expose-headers";
}

std::optional<std::string_view> first_header(const runtime::SchemeRequest& request, std::string_view name)
{
    auto const found = std::find_if(request.headers.begin(), request.headers.end(), [&](auto const& header) {
        return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
    });
    if (found == request.headers.end())
        return std::nullopt;
    return found->second;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const request = read_request(qdx::fuzz::as_text(data, size));

    if (auto const answer = ipc::answer_by_method(request.method)) {
        QDX_FUZZ_CHECK(request.method != "POST");
        QDX_FUZZ_CHECK(ends_with_cors(*answer));
        // Whatever the method, the request itself is read the same way; the handler just never
        // gets that far for anything but POST.
    }

    auto const invoke = ipc::parse_scheme_request(request);
    if (!invoke) {
        QDX_FUZZ_CHECK(invoke.error().status == 500);
        QDX_FUZZ_CHECK(!invoke.error().text.empty());
        auto const failure = ipc::scheme_failure(invoke.error());
        QDX_FUZZ_CHECK(ends_with_cors(failure));
        return 0;
    }

    // The command is the decoded path: valid UTF-8 whatever the URI held.
    QDX_FUZZ_CHECK(invoke->cmd == ipc::command_from_uri(request.uri));
    QDX_FUZZ_CHECK(support::utf8_lossy(invoke->cmd) == invoke->cmd);
    QDX_FUZZ_CHECK(ipc::parse_callback_id(*first_header(request, "Corvane-Callback")) == invoke->callback);
    QDX_FUZZ_CHECK(ipc::parse_callback_id(*first_header(request, "Corvane-Error")) == invoke->error);
    QDX_FUZZ_CHECK(invoke->headers.size() == request.headers.size());
    if (auto const* raw = invoke->body.raw())
        QDX_FUZZ_CHECK(request.body.read(ipc::max_page_input) && *raw == *request.body.read(ipc::max_page_input));

    // Answer the call with what it carried, on both roads.
    ipc::InvokeResponseBody echoed = invoke->body.raw()
        ? ipc::InvokeResponseBody::raw(*invoke->body.raw())
        : ipc::InvokeResponseBody::json(invoke->body.json()->dump());
    QDX_FUZZ_CHECK(ends_with_cors(ipc::scheme_answer(ipc::InvokeResponse::ok(echoed))));
    QDX_FUZZ_CHECK(!ipc::message_answer_script(ipc::InvokeResponse::ok(echoed), invoke->callback, invoke->error).empty());
    if (auto const* json = invoke->body.json()) {
        QDX_FUZZ_CHECK(ends_with_cors(ipc::scheme_answer(ipc::InvokeResponse::err(*json))));
        QDX_FUZZ_CHECK(!ipc::message_answer_script(ipc::InvokeResponse::err(*json), invoke->callback, invoke->error).empty());
    }
    return 0;
}
