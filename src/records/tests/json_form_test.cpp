#include "records/item_record.hpp"

#include <gtest/gtest.h>

TEST(Smoke, Reads) {
    const std::string text = R"({"kind":"note","title":"x"})";
    auto r = qv::records::parse_item_record({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(r.ok()) << r.error();
    std::string out;
    qv::records::write_item_record(*r, out);
    EXPECT_EQ(out, "");
}
