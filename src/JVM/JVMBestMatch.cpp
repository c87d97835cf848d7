/*
 * Chooses, from a list of installed runtimes, the one whose version best matches a desired version
 * text. Candidates are scored by how many leading version parts agree, and ties go to the higher
 * version. It throws KrelIllegalArgumentException when no major version above zero was chosen, or
 * when the choice is older than the version asked for.
 */
#include "JVM/JVMBestMatch.h"

#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"

namespace krel_std_internal {

namespace {

const wchar_t* const BEST_MATCH_CONTEXT = L"krel_std::JVM::getBestMatchedJVM";

using krel_std::JVM;

// A score of 5 means all five parts are equal, and it ends the search early.
const int EXACT_MATCH = 5;

// How many leading parts of the two versions are equal, major first and the qualifier last.
int matchScore(const JVM::JVMVersion& candidate, const JVM::JVMVersion& desired) {
    if (candidate.major != desired.major) {
        return 0;
    }
    if (candidate.minor != desired.minor) {
        return 1;
    }
    if (candidate.micro != desired.micro) {
        return 2;
    }
    if (candidate.update != desired.update) {
        return 3;
    }
    // For example, "1.8.0_25" against "1.8.0_40" scores 3.
    return candidate.qualifier == desired.qualifier ? EXACT_MATCH : 4;
}

} // namespace

JVM::JVMInfo bestMatchedJVM(const std::wstring& desired,
                            const std::vector<JVM::JVMInfo>& installed) {
    const JVM::JVMVersion wanted = JVM::getJVMVersion(desired);
    JVM::JVMVersion bestVersion;
    int bestScore = 0;
    JVM::JVMInfo best;
    for (const JVM::JVMInfo& info : installed) {
        if (bestScore >= EXACT_MATCH) {
            break;
        }
        const JVM::JVMVersion version = JVM::getJVMVersion(info.version);
        const int score = matchScore(version, wanted);
        // A candidate scoring 0 is still taken over the default zero version. So with "1.8" wanted
        // and only "11" installed, 11 is chosen.
        if (score > bestScore || (score == bestScore && bestVersion < version)) {
            bestScore = score;
            bestVersion = version;
            best = info;
        }
    }
    // The major stays 0 when the list is empty or every chosen version parsed with major 0.
    if (bestVersion.major == 0) {
        throwLogged<krel_std::KrelIllegalArgumentException>(BEST_MATCH_CONTEXT,
                                                            L"No version found!");
    }
    // With "1.8" wanted and only "1.7.0_80" installed, the best choice is older, so this throws.
    if (bestVersion < wanted) {
        throwLogged<krel_std::KrelIllegalArgumentException>(
            BEST_MATCH_CONTEXT, L"Couldn't find valid version, desired: <" + desired +
                                    L"> Best Match: <" + best.version + L">.");
    }
    return best;
}

} // namespace krel_std_internal
