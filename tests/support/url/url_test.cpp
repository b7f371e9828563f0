// URL parser behaviour beyond the conformance data.
#include "support/url/url.hpp"

#include <gtest/gtest.h>

namespace corvane::url {
namespace {

TEST(Url, ParsesGatewayUrl)
{
    auto url = Url::parse("https://gateway.qadrix.org/login?next=%2Fhome#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://gateway.qadrix.org/login?next=%2Fhome#top");
}

}
}
