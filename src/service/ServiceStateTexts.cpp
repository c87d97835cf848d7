/*
 * Turns Windows service state and control-code numbers into the names of their constants, for
 * messages and traces. Each lookup is a fixed table indexed by the number minus one, guarded by a
 * range check; any number outside the range gets a fixed fallback text instead of an index.
 */
#include "service/ServiceStateTexts.h"

namespace krel_std_internal {

const wchar_t* serviceStateText(DWORD state) {
    static const wchar_t* const texts[] = {
        L"SERVICE_STOPPED", L"SERVICE_START_PENDING",    L"SERVICE_STOP_PENDING",
        L"SERVICE_RUNNING", L"SERVICE_CONTINUE_PENDING", L"SERVICE_PAUSE_PENDING",
        L"SERVICE_PAUSED"};
    // The range check keeps the index inside the seven entries: state 4 reads texts[3],
    // "SERVICE_RUNNING"; 0 or 8 give the fallback.
    return state >= 1 && state <= 7 ? texts[state - 1] : L"Unknown Service State";
}

const wchar_t* controlCodeText(DWORD controlCode) {
    static const wchar_t* const texts[] = {
        L"SERVICE_CONTROL_STOP",          L"SERVICE_CONTROL_PAUSE",
        L"SERVICE_CONTROL_CONTINUE",      L"SERVICE_CONTROL_INTERROGATE",
        L"SERVICE_CONTROL_SHUTDOWN",      L"SERVICE_CONTROL_PARAMCHANGE",
        L"SERVICE_CONTROL_NETBINDADD",    L"SERVICE_CONTROL_NETBINDREMOVE",
        L"SERVICE_CONTROL_NETBINDENABLE", L"SERVICE_CONTROL_NETBINDDISABLE",
        L"SERVICE_CONTROL_DEVICEEVENT",   L"SERVICE_CONTROL_HARDWAREPROFILECHANGE",
        L"SERVICE_CONTROL_POWEREVENT",    L"SERVICE_CONTROL_SESSIONCHANGE"};
    // Same scheme over fourteen entries: code 1 reads texts[0], "SERVICE_CONTROL_STOP", and 14
    // reads texts[13]; 0 or 15 give the fallback.
    return controlCode >= 1 && controlCode <= 14 ? texts[controlCode - 1]
                                                 : L"Unknown Service Control Code";
}

} // namespace krel_std_internal
