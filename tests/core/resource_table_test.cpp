// The resource table: typed lookups, the invalid-id text, and references that outlive a close.
#include "base/resource_table.hpp"

#include <gtest/gtest.h>
#include <set>

namespace corvane {
namespace {

    struct Picture : Resource {
        int width {};
    };
    struct Menu : Resource { };

    TEST(ResourceTable, LooksUpOnlyTheExactTypeAndForgetsClosedIds)
    {
        ResourceTable table;
        auto const picture = std::make_shared<Picture>();
        picture->width = 7;
        auto const id = table.add(picture);

        ASSERT_TRUE(table.get<Picture>(id));
        EXPECT_EQ((*table.get<Picture>(id))->width, 7);
        // Asking for a different type than the one added fails with the same text an unknown id
        // gets, even while the id is live.
        EXPECT_EQ(table.get<Menu>(id).error().text(), "The resource id " + std::to_string(id) + " is invalid.");

        ASSERT_TRUE(table.close(id));
        // Closing removes the id, so a second close of it fails as if the id were unknown.
        EXPECT_EQ(table.close(id).error().text(), "The resource id " + std::to_string(id) + " is invalid.");
        EXPECT_FALSE(table.get<Picture>(id));
        // Closing drops only the table's reference, and the test still holds `picture`, so the
        // object stays alive.
        EXPECT_EQ(picture->width, 7) << "the caller's reference outlives the table's";
    }

    TEST(ResourceTable, DrawsDistinctIds)
    {
        ResourceTable table;
        std::set<ResourceId> ids;
        // A repeated id would collapse in the set and leave it below 1000.
        for (int i = 0; i < 1000; ++i)
            ids.insert(table.add(std::make_shared<Menu>()));
        EXPECT_EQ(ids.size(), 1000U);
    }

}
}
