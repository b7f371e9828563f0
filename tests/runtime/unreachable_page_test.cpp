// The unreachable page's retry delays and text.
#include "runtime/unreachable_page.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace corvane::runtime {
namespace {

    using std::chrono::milliseconds;

    // The expected list doubles from 2000 ms through 32000, then the next doubling (64000) is
    // capped at 60000, so attempts six to nine all read 60000.
    TEST(RetrySchedule, GrowsFromAFewSecondsToAMinuteAndStartsAgainAfterAReset)
    {
        RetrySchedule schedule;
        std::vector<milliseconds> delays;
        for (int attempt = 0; attempt < 9; ++attempt)
            delays.push_back(schedule.next());
        std::vector<milliseconds> const expected { milliseconds(2000), milliseconds(4000), milliseconds(8000),
            milliseconds(16000), milliseconds(32000), milliseconds(60000), milliseconds(60000), milliseconds(60000),
            milliseconds(60000) };
        EXPECT_EQ(delays, expected);

        // After reset the sequence must start again from its first step; two calls show the
        // doubling resumes from 2000 rather than from the cap.
        schedule.reset();
        EXPECT_EQ(schedule.next(), milliseconds(2000));
        EXPECT_EQ(schedule.next(), milliseconds(4000));
    }

    TEST(UnreachablePage, NamesTheProductAndWhatFailedWithEverythingFromOutsideEscaped)
    {
        // Between them the URL and reason hold double quotes, apostrophes, both angle brackets and
        // an ampersand, so each HTML-escaped character is exercised.
        std::string const url = "http://127.0.0.1:9/login?next=\"><script>alert(1)</script>&x='y'";
        std::string const reason = "Could not connect: <b>refused</b> & 'gone'.";
        std::string const page = unreachable_page("QDX Desktop", url, reason);

        // The product name must appear both as the page title and as the top heading.
        EXPECT_NE(page.find("<title>QDX Desktop</title>"), std::string::npos);
        EXPECT_NE(page.find("<h1>QDX Desktop</h1>"), std::string::npos);
        // Expected escaping: " to &quot;, > to &gt;, < to &lt;, & to &amp; and ' to &#39;; the
        // same escaped address is used in the failure text and in the retry link.
        std::string const address = "http://127.0.0.1:9/login?next=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&#39;y&#39;";
        EXPECT_NE(page.find("<p id=\"failure\">The page at " + address
                      + " could not be reached: Could not connect: &lt;b&gt;refused&lt;/b&gt; &amp; &#39;gone&#39;.</p>"),
            std::string::npos)
            << page;
        EXPECT_NE(page.find("<a class=\"retry\" id=\"retry\" href=\"" + address + "\">Retry</a>"), std::string::npos);
        // Nothing from outside comes through raw, and the page itself runs no script.
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        // The page must carry a content security policy that allows no sources except inline
        // styles.
        EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
    }

}
}
