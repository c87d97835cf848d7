/*
 * Puts a named thread object in front of ThreadPimpl, which owns the POSIX handle, state, priority
 * and the run itself. Start, cancel, state, id and priority calls are forwarded. join and
 * waitForStart wait through Concurrency, either on the Thread, which is a Waitable, or on the
 * implementation's started event. Only the constructor that takes a Runnable joins on destruction
 * by default.
 */
#include "thread/Thread.h"

#include "base/LogFunctionCall.h"
#include "platform/WinBase.h"
#include "thread/Concurrency.h"
#include "thread/ThreadIdMap.h"
#include "thread/ThreadPimpl.h"

using krel_std_internal::ThreadIdMap;
using krel_std_internal::ThreadPimpl;

namespace krel_std {

namespace {

const boost::shared_ptr<Runnable> NO_RUNNABLE;

} // namespace

Thread::Thread() : Thread(std::wstring()) {}

Thread::Thread(const std::wstring& name)
    : Waitable(false, true), pimpl(new ThreadPimpl(*this, NO_RUNNABLE)), joinOnDestruct(false),
      name(name) {}

Thread::Thread(const boost::shared_ptr<Runnable>& runnable, const std::wstring& name)
    : Waitable(false, true), pimpl(new ThreadPimpl(*this, runnable)), joinOnDestruct(true),
      name(name) {}

// Waits with no limit for a running run to end, except on the thread itself, where such a wait
// could never return. releaseOwner then keeps a run that is still going from touching this object.
Thread::~Thread() {
    if (joinOnDestruct && pimpl->getState() == RUNNING && !pimpl->isCurrentThread()) {
        Concurrency::waitForSingleObject(*this, -1);
    }
    pimpl->releaseOwner();
}

std::wstring Thread::toString() const {
    return L"Thread{name='" + name + L"'}";
}

// With no Runnable given at construction, run() does nothing unless it is overridden.
void Thread::run() {
    const boost::shared_ptr<Runnable>& runnable = pimpl->getRunnable();
    if (runnable) {
        runnable->run();
    }
}

void Thread::start() {
    KREL_TRACE_SCOPE(L"krel_std::Thread::start");
    ThreadPimpl::start(pimpl, name);
}

void Thread::cancel() {
    KREL_TRACE_SCOPE(L"krel_std::Thread::cancel");
    pimpl->cancel();
    // Releases joiners at once instead of waiting for the cancelled thread to finish unwinding.
    signal();
}

bool Thread::join(long ms) {
    // Only a wait result of 0 counts as joined; -1 waits with no limit.
    return Concurrency::waitForSingleObject(*this, ms) == 0;
}

int Thread::waitForStart(long ms) {
    return Concurrency::waitForSingleObject(pimpl->getStarted(), ms) == 0 ? 0 : -1;
}

Thread::ThreadState Thread::getState() {
    return pimpl->getState();
}

uint64_t Thread::getId() const {
    return pimpl->getId();
}

Thread::ThreadPriority Thread::getPriority() {
    return pimpl->getPriority();
}

void Thread::setPriority(ThreadPriority priority) {
    pimpl->setPriority(priority);
}

std::wstring Thread::getName() const {
    return name;
}

void Thread::setName(const std::wstring& newName) {
    name = newName;
}

bool Thread::isJoinOnDestruct() {
    return joinOnDestruct;
}

void Thread::setJoinOnDestruct(bool join) {
    joinOnDestruct = join;
}

void Thread::sleep(long ms) {
    // The upper limit is one below INFINITE, so a very large ms never becomes an unending sleep.
    // Negative values become 0: sleep(-5) calls Sleep(0).
    const long longest = static_cast<long>(INFINITE) - 1;
    ::Sleep(static_cast<DWORD>(ms < 0 ? 0 : (ms > longest ? longest : ms)));
}

uint64_t Thread::getCurrentThreadId() {
    return ::GetCurrentThreadId();
}

void clearThreadIdMap() {
    KREL_TRACE_SCOPE(L"krel_std::clearThreadIdMap");
    ThreadIdMap::getInstance().clear();
}

} // namespace krel_std
