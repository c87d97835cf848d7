// The library's throw: the exception thrown is of the class asked for, with everything it was
// given, and it is logged at DEBUG under the thrower's name first.
#include "exception/ThrowLogged.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelInterruptedException.h"
#include "platform/DebugOutput.h"
#include "support/DebugOutputCapture.h"

namespace {

using krel_std::KrelException;
using krel_std_internal::throwLogged;

// The thrower's name given to every throwLogged call. The logging test checks only the class name
// and message in the logged line.
const wchar_t* const CONTEXT = L"krel_std::Thrower::throwIt";

class ThrowLoggedTest : public krel_test::DebugOutputReadingTest {};

TEST_F(ThrowLoggedTest, ThrowsTheClassAskedForWithTheMessageAndErrorNumber) {
    try {
        // The third argument becomes the error number, so getErrNum must answer 28.
        throwLogged<krel_std::KrelIOException>(CONTEXT, L"disk full", 28);
    } catch (const krel_std::KrelIOException& thrown) {
        EXPECT_EQ(thrown.getMessage(), L"disk full");
        EXPECT_EQ(thrown.getErrNum(), 28);
        // Passing requires returning from this handler. An exception of another class escapes the
        // test instead.
        return;
    }
    ADD_FAILURE() << "nothing thrown";
}

TEST_F(ThrowLoggedTest, KeepsTheExceptionItWrapsAsItsCause) {
    try {
        throwLogged<krel_std::KrelIllegalArgumentException>(
            CONTEXT, L"bad file", krel_std::KrelIOException(L"no such file", 2));
    } catch (const krel_std::KrelIllegalArgumentException& thrown) {
        // The caller takes ownership of the object getNestedException answers, hence the
        // unique_ptr.
        const std::unique_ptr<KrelException> cause(thrown.getNestedException());
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->getMessage(), L"no such file");
        // No error number is given to the outer exception, so it must take the wrapped one's: 2.
        EXPECT_EQ(thrown.getErrNum(), 2);
        return;
    }
    ADD_FAILURE() << "nothing thrown";
}

TEST_F(ThrowLoggedTest, AnExceptionAlreadyBuiltIsThrownAsItsOwnClass) {
    const krel_std::KrelInterruptedException built(L"signalled");
    try {
        // No class is named here, and the object must still be thrown as a
        // KrelInterruptedException, not just as its KrelException base.
        throwLogged(CONTEXT, built);
    } catch (const krel_std::KrelInterruptedException& thrown) {
        EXPECT_EQ(thrown.getMessage(), L"signalled");
        return;
    } catch (const KrelException&) {
    }
    // Also reached when the object was thrown as KrelException or another class derived from it,
    // because the empty handler above catches that.
    ADD_FAILURE() << "not thrown as a KrelInterruptedException";
}

TEST_F(ThrowLoggedTest, LogsTheExceptionBeforeThrowingIt) {
    EXPECT_THROW(throwLogged<krel_std::KrelIOException>(CONTEXT, L"disk full", 28),
                 krel_std::KrelIOException);
    // One throw must write exactly one line, holding the class name and message joined by ": ".
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(L"KrelIOException: disk full"), std::wstring::npos) << lines()[0];
}

} // namespace
