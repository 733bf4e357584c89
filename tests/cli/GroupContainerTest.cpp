/*
 * Table-driven check of how the group container's path is chosen from environment variables, which
 * reach the code under test through a lookup function, so the process's real environment is
 * neither read nor changed.
 */
#include "cli/GroupContainer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(GroupContainerTest, FollowsTheExplicitFolderThenTheDataHomeThenHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> expected;
    };
    const std::string group = "K3Q9TRWM2X.com.ketterly.vantorix";
    // A relative or empty XDG_DATA_HOME is passed over for HOME, and a trailing slash is not
    // doubled: "x" with HOME "/h/" gives "/h/.local/share/" plus the group.
    const std::vector<Case> cases = {
        {{{"JOTFLARE_GROUP_CONTAINER", "/c"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/c"},
        // An explicit container that is unusable means no container, not the next choice.
        {{{"JOTFLARE_GROUP_CONTAINER", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, std::nullopt},
        {{{"JOTFLARE_GROUP_CONTAINER", "c"}, {"HOME", "/h"}}, std::nullopt},
        {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/" + group},
        {{{"XDG_DATA_HOME", "/x/"}}, "/x/" + group},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/" + group},
        {{{"XDG_DATA_HOME", "x"}, {"HOME", "/h/"}}, "/h/.local/share/" + group},
        {{{"XDG_DATA_HOME", "x"}}, std::nullopt},
        {{{"HOME", ""}}, std::nullopt},
        {{{"HOME", "h"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        // Keeps an unset variable (nullopt) apart from one set to "": an empty
        // JOTFLARE_GROUP_CONTAINER must end the search, while an unset one lets it go on to
        // XDG_DATA_HOME.
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt
                                                : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(cli::groupContainerPath(environment), c.expected);
    }
}

}  // namespace
