/*
 * Forwards test calls to StaticLog's static lifecycle functions.
 */
#include "log/StaticLogForTesting.h"

#include "log/StaticLog.h"

namespace krel_std_internal {

using krel_std::StaticLog;

void StaticLogForTesting::initialize(const wchar_t* name, const AppenderMap& appenders) {
    // The locks must exist before initInstanceWith runs the lambda that adds the appenders.
    StaticLog::initLocks();
    StaticLog::initInstanceWith(
        name, [&appenders](StaticLog& log) { log.addConfiguredAppenders(appenders); });
}

void StaticLogForTesting::setThreshold(krel_std::LogEventPriority threshold) {
    StaticLog::setThreshold(threshold);
}

void StaticLogForTesting::destroy() {
    StaticLog::destroyInstance();
}

void StaticLogForTesting::reset() {
    StaticLog::destroyInstance();
    // After destruction, the flag is cleared and fresh locks are made, so a later initialize
    // starts as if the process had just loaded.
    StaticLog::destroyed.store(false);
    StaticLog::initLocks();
    StaticLog::setThreshold(krel_std::DEBUG);
    StaticLog::setModuleName(L"");
}

} // namespace krel_std_internal
