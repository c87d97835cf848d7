// This program defines its own GetLastError and CloseHandle, as a ported program may. The
// library's calls to its stand-in must still reach the library's own functions.
#include <atomic>
#include <gtest/gtest.h>

#include "base/ErrorUtils.h"
#include "platform/WinBase.h"
#include "platform/WinHandles.h"
#include "platform/WinSync.h"
#include "thread/SmartEvent.h"

namespace {

// A code the library never sets, so that an answer of the program's GetLastError shows.
constexpr DWORD PROGRAM_ERROR = 0x2BADu;

std::atomic<int> programCloseCalls{0};

} // namespace

DWORD GetLastError() {
    return PROGRAM_ERROR;
}

BOOL CloseHandle(HANDLE) {
    ++programCloseCalls;
    return TRUE;
}

using krel_std::ErrorUtils;

TEST(ProgramOwnWindowsNamesTest, LibraryReadsItsOwnLastError) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<int>(ERROR_ACCESS_DENIED), ErrorUtils::getLastError());
}

TEST(ProgramOwnWindowsNamesTest, LibraryErrorTextsStayTheLibrarysOwn) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorUtils::getWindowsErrorDescription(static_cast<int>(ERROR_FILE_NOT_FOUND)),
              ErrorUtils::getLastErrorDescription());
}

TEST(ProgramOwnWindowsNamesTest, LibraryClosesHandlesWithItsOwnCloseHandle) {
    HANDLE handle = nullptr;
    {
        krel_std::SmartEvent event(true, false);
        handle = event.getHandle();
        ASSERT_NE(nullptr, handle);
    }
    EXPECT_EQ(0, programCloseCalls.load());
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(handle, 0));
    EXPECT_EQ(static_cast<int>(ERROR_INVALID_HANDLE), ErrorUtils::getLastError());
}
