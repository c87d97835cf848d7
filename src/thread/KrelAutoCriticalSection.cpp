/*
 * Ties the cleanup of a KrelCriticalSection to a shared keeper, so copies share it and only the
 * last one to go runs Destroy.
 */
#include "thread/KrelAutoCriticalSection.h"

namespace KrelStd {

namespace {

void destroySection(KrelCriticalSection* section) {
    section->Destroy();
    delete section;
}

} // namespace

KrelAutoCriticalSection::KrelAutoCriticalSection() {
    criticalSection.Create();
    // keeper holds a copy of criticalSection that destroySection Destroys and deletes.
    keeper.reset(new KrelCriticalSection(criticalSection), &destroySection);
}

KrelAutoCriticalSection::KrelAutoCriticalSection(const KrelAutoCriticalSection& other)
    : criticalSection(other.criticalSection), keeper(other.keeper) {}

KrelAutoCriticalSection& KrelAutoCriticalSection::operator=(const KrelAutoCriticalSection& other) {
    criticalSection = other.criticalSection;
    keeper = other.keeper;
    return *this;
}

KrelAutoCriticalSection::~KrelAutoCriticalSection() {}

} // namespace KrelStd
