// The two measured programs of the round-trip bench, each run in a child process of its own by
// the driver (roundtrip_bench.cpp): the bare WebKitGTK roads and QDX Desktop's bridge. Each
// serves the pages of pages/ on loopback, lets its page run the phases, and prints its figures.
#pragma once

#include "bench/roundtrip/timeline.hpp"
#include "loopback/loopback_server.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qdx::bench {

// The whole run of one program, on a loaded machine included.
constexpr unsigned deadline_seconds = 600;

// The Content-Security-Policy that refuses the page's requests to ipc://localhost (they are
// cross-origin) while the page itself loads: the bridge then takes the message road.
constexpr char message_road_policy[] = "connect-src 'self'";

// Every file of pages/ under "/<name>"; the message pages (message*.html) with the policy above.
class Pages {
public:
    Pages()
        : m_server(pages())
    {
    }
    bool ready() const { return m_server.ready(); }
    std::string url(const std::string& path) const { return m_server.url(path); }

private:
    static std::map<std::string, qdx::loopback::Response> pages()
    {
        std::map<std::string, qdx::loopback::Response> pages;
        for (auto const& entry : std::filesystem::directory_iterator(QDX_ROUNDTRIP_PAGES_DIR)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            qdx::loopback::Response page(text.str());
            if (entry.path().extension() == ".js")
                page.content_type = "text/javascript; charset=utf-8";
            if (entry.path().filename().string().starts_with("message"))
                page.headers.emplace_back("Content-Security-Policy", message_road_policy);
            pages.emplace("/" + entry.path().filename().string(), std::move(page));
        }
        return pages;
    }

    qdx::loopback::Server m_server;
};

inline void print_figures(const Figures& figures)
{
    std::printf("RESULT %s\n", figures.json().dump().c_str());
    std::fflush(stdout);
}

int run_bare(const Counts& counts, bool sandboxed);
int run_qdx(const Counts& counts, bool probe = false);

}
