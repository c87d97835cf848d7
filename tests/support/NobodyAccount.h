// The account nobody, which tests use as another account without the test's rights.
#pragma once

#include <grp.h>
#include <unistd.h>

namespace krel_test {

const uid_t NOBODY = 65534;

// Drops every group and makes the calling process nobody; whether it could. Makes only calls
// that a forked child of a threaded process may make.
inline bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
           setresuid(NOBODY, NOBODY, NOBODY) == 0;
}

} // namespace krel_test
