/*
 * Wraps a heap CRITICAL_SECTION made on demand; every operation does nothing while none exists,
 * and a repeated Create or Destroy has no further effect.
 */
#include "thread/KrelCriticalSection.h"

namespace KrelStd {

KrelCriticalSection::KrelCriticalSection() : section(nullptr) {}

// The destructor frees nothing; only Destroy ends the section.
KrelCriticalSection::~KrelCriticalSection() {}

void KrelCriticalSection::Create() {
    if (section == nullptr) {
        section = new CRITICAL_SECTION;
        InitializeCriticalSection(section);
    }
}

void KrelCriticalSection::Destroy() {
    if (section != nullptr) {
        DeleteCriticalSection(section);
        delete section;
        section = nullptr;
    }
}

void KrelCriticalSection::Enter() const {
    if (section != nullptr) {
        EnterCriticalSection(section);
    }
}

void KrelCriticalSection::Leave() const {
    if (section != nullptr) {
        LeaveCriticalSection(section);
    }
}

} // namespace KrelStd
