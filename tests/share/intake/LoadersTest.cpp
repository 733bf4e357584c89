#include "share/ShareItems.h"
#include "tests/share/Doubles.h"
#include "tests/support/RunOnMain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using doubles::TestProvider;

TEST(LoadURL, TakesAURLItemAsItIsAndParsesDataAndText) {
    const auto url = [](const char* text) { return *URL::URLWithString(text); };
    struct Case {
        std::string name;
        TestProvider::Item item;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"web URL", NSSecureCoding(url("https://example.com/a")), "https://example.com/a"},
        {"file URL", NSSecureCoding(url("file:///tmp/a.txt")), "file:///tmp/a.txt"},
        {"other scheme", NSSecureCoding(url("mailto:a@example.com")), "mailto:a@example.com"},
        {"data", NSSecureCoding(Data::fromText("https://example.com/d")), "https://example.com/d"},
        {"data, no URL", NSSecureCoding(Data::fromText("a b")), std::nullopt},
        {"data, not UTF-8", NSSecureCoding(Data::fromText("http://a/\xFF")), std::nullopt},
        {"data, empty", NSSecureCoding(Data{}), std::nullopt},
        {"text", NSSecureCoding(std::string("http:example")), "http:example"},
        {"text, untrimmed", NSSecureCoding(std::string(" https://example.com")), std::nullopt},
        {"attributed text", NSSecureCoding(NSAttributedString{"https://example.com"}),
         std::nullopt},
        {"dictionary", NSSecureCoding(PropertyListDictionary{}), std::nullopt},
        {"error", NSError{"NSItemProviderErrorDomain", -1000, "gone"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<TestProvider>();
        provider->types = {"public.url"};
        provider->items.emplace("public.url", c.item);
        const auto loaded = fixture::runOnMain(ShareItems::loadURL(provider, UTType::url()));
        EXPECT_EQ(loaded ? std::optional(loaded->absoluteString()) : std::nullopt, c.expected)
            << c.name;
    }
}

}  // namespace
