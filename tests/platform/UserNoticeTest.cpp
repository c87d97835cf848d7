// Lines said to the person running the program go to the standard error, each distinct text
// once, so that a mistake met again (a configuration edited twice the same wrong way) does not
// fill the terminal.
#include "platform/UserNotice.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "support/TempDirectory.h"

namespace {

class UserNoticeTest : public TempDirectoryTest {
protected:
    // Runs `say` with the standard error going to a file, and answers what reached it.
    std::string capture(const std::function<void()>& say) {
        const std::string file = native("errors").string();
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int saved = dup(STDERR_FILENO);
        std::fflush(stderr);
        dup2(target, STDERR_FILENO);
        say();
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(target);
        return readBytes("errors");
    }
};

TEST_F(UserNoticeTest, EachTextIsSaidOnceWithThePrefix) {
    const std::string errors = capture([] {
        krel_platform::sayToUser(L"notice test: first text");
        krel_platform::sayToUser(L"notice test: second text \u00e9");
        krel_platform::sayToUser(L"notice test: first text");
    });
    EXPECT_EQ("KrelStd: notice test: first text\nKrelStd: notice test: second text \xc3\xa9\n",
              errors);
}

} // namespace
