/*
 * Tests LockedFile, which opens a file under an access type (Read, Overwrite or Append), keeps
 * others out according to that type, and reads the file whole. Each test works in a temporary
 * directory and checks failures by their exact messages, which are built from the path and a
 * Windows error number and text. Contention is tested between objects of one process, across
 * threads with an Event that ends a waiting open, and against a separate helper program. Refused
 * reads are checked with a counter of bytes read, so a refusal must come before anything is read.
 */
#include "file/LockedFile.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/ByteArray.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelInterruptedException.h"
#include "file/File.h"
#include "file/WholeFileReader.h"
#include "support/BytesRead.h"
#include "support/HelperProcess.h"
#include "support/TempDirectory.h"
#include "thread/Event.h"

using krel_std::ByteArray;
using krel_std::Event;
using krel_std::File;
using krel_std::KrelIOException;
using krel_std::LockedFile;

namespace {

// Errors carry a Windows number and text, number first: 2 for a missing file and 32 for a sharing
// violation.
const std::wstring NOT_FOUND = L"2:The system cannot find the file specified.";
const std::wstring SHARING_VIOLATION =
    L"32:The process cannot access the file because it is being used by another process.";

ByteArray bytes(const std::string& text) {
    return ByteArray(text);
}

std::string text(const boost::shared_ptr<ByteArray>& array) {
    return array->toString();
}

class LockedFileTest : public TempDirectoryTest {
protected:
    File file(const std::string& name = "locked.txt") const { return File(path(name)); }

    // The message that opening throws for this file and a Windows error description.
    std::wstring unableToOpen(const std::wstring& reason) const {
        // The reason follows the path, and "Unable to open or create file.: " comes before both.
        // This is the top-level message that openFailure answers.
        return L"Unable to open or create file.: " + file().getPath() + L": " + reason;
    }

    // The message of the KrelIOException that opening throws, or "" when it opens.
    std::wstring openFailure(LockedFile& locked, LockedFile::AccessType type) const {
        // Failures become strings that can be compared, and an empty string means the open
        // succeeded.
        try {
            locked.open(file(), type);
        } catch (const KrelIOException& exception) {
            return exception.getMessage();
        }
        return L"";
    }
};

// The lock-holding helper program on the file, kept running until it is finished.
krel_test::HelperProcess lockHolder(const std::string& file) {
    // The helper gets the path and "read". Its first output line is "locked" once it holds the
    // file, or "failed" when it could not open it.
    return krel_test::HelperProcess({krel_test::helperPath("krel_lock_holder"), file, "read"});
}

} // namespace

TEST_F(LockedFileTest, NewObjectIsClosedForRead) {
    LockedFile locked;
    EXPECT_FALSE(locked.isOpen());
    // Read is the access type even while nothing is open.
    EXPECT_EQ(locked.getAccessType(), LockedFile::Read);
    EXPECT_EQ(locked.toString(), L"LockedFile{accessType='Read'}");
}

TEST_F(LockedFileTest, OperationsOnAClosedFileAreRefused) {
    LockedFile locked;
    EXPECT_THROW(locked.read(), krel_std::KrelIllegalStateException);
    EXPECT_THROW(locked.write(bytes("x")), krel_std::KrelIllegalStateException);
    try {
        locked.flush();
        FAIL() << "no exception";
    } catch (const krel_std::KrelIllegalStateException& exception) {
        EXPECT_EQ(exception.getMessage(), L"LockedFile is not open.");
    }
    // Unlike read, write and flush, close on a closed object does nothing and does not throw.
    EXPECT_NO_THROW(locked.close());
}

TEST_F(LockedFileTest, ReadingAMissingFileFailsAtOnceEvenWithAWaitObject) {
    LockedFile locked;
    EXPECT_EQ(openFailure(locked, LockedFile::Read), unableToOpen(NOT_FOUND));
    // A missing file is not a sharing conflict, so the Event does not make open retry, and it
    // throws at once.
    EXPECT_THROW(locked.open(file(), LockedFile::Read, boost::make_shared<Event>()),
                 KrelIOException);
    EXPECT_FALSE(locked.isOpen());
    // A failed Read open must not create the file.
    EXPECT_FALSE(file().exists());
}

TEST_F(LockedFileTest, OpenFailureKeepsItsMessageAndNamesPathAndReasonInTheCause) {
    LockedFile locked;
    try {
        locked.open(file(), LockedFile::Read);
        FAIL() << "no exception";
    } catch (const KrelIOException& exception) {
        const std::unique_ptr<krel_std::KrelException> cause(exception.getNestedException());
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->getMessage(), file().getPath() + L": " + NOT_FOUND);
        // The error number matches the "2:" that begins the reason.
        EXPECT_EQ(exception.getErrNum(), 2);
        // The message itself stays; the cause's follows it.
        EXPECT_EQ(exception.getMessage(),
                  L"Unable to open or create file.: " + cause->getMessage());
    }
}

TEST_F(LockedFileTest, ReadOfAFileOfReportedSizeZeroAnswersItsWholeContent) {
    // Linux reports size zero for /proc files even though they have content, so read cannot rely
    // on the reported size.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    LockedFile locked;
    locked.open(File(L"/proc/self/cmdline"), LockedFile::Read);
    EXPECT_EQ(text(locked.read()), expected);
}

TEST_F(LockedFileTest, FifoOpensWithoutWaitingForAWriter) {
    // A plain read-only open of a FIFO waits for a writer; LockedFile must return without one.
    ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
    LockedFile locked;
    locked.open(File(path("fifo")), LockedFile::Read);
    // With no writer, the data ends at once, so the read is empty.
    EXPECT_EQ(locked.read()->getLength(), 0);
}

TEST_F(LockedFileTest, OverwriteReplacesTheContent) {
    writeBytes("locked.txt", "old content");
    LockedFile locked;
    locked.open(file(), LockedFile::Overwrite);
    EXPECT_EQ(locked.toString(), L"LockedFile{accessType='Overwrite'}");
    locked.write(bytes("new"));
    locked.flush();
    locked.close();
    EXPECT_EQ(readBytes("locked.txt"), "new");
}

TEST_F(LockedFileTest, AppendWritesAfterTheExistingContent) {
    writeBytes("locked.txt", "head-");
    LockedFile locked;
    locked.open(file(), LockedFile::Append);
    locked.write(bytes("tail"));
    locked.close();
    EXPECT_EQ(readBytes("locked.txt"), "head-tail");
}

TEST_F(LockedFileTest, ReadAnswersTheWholeFile) {
    // The bytes hold a NUL and run past any small buffer, so read must stop at neither: 3 + 100000
    // gives 100003.
    writeBytes("locked.txt", std::string("a\0b", 3) + std::string(100000, 'z'));
    LockedFile locked;
    locked.open(file(), LockedFile::Read);
    const boost::shared_ptr<ByteArray> content = locked.read();
    EXPECT_EQ(content->getLength(), 100003);
    EXPECT_EQ(text(content), readBytes("locked.txt"));
}

TEST_F(LockedFileTest, ReadAnswersOnlyTheBytesAfterThePosition) {
    writeBytes("locked.txt", "");
    LockedFile locked;
    locked.open(file(), LockedFile::Read);
    EXPECT_EQ(locked.read()->getLength(), 0);
    // Opening again on the same object replaces its handle. After "written" is written the
    // position is at the end, so read answers nothing.
    locked.open(file(), LockedFile::Overwrite);
    locked.write(bytes("written"));
    EXPECT_EQ(locked.read()->getLength(), 0);
}

TEST_F(LockedFileTest, ReadersShareButExcludeWriters) {
    writeBytes("locked.txt", "shared");
    LockedFile first;
    LockedFile second;
    first.open(file(), LockedFile::Read);
    second.open(file(), LockedFile::Read);
    LockedFile writer;
    // Two readers hold the file together, while a writer gets error 32 and leaves the content
    // unchanged.
    EXPECT_EQ(openFailure(writer, LockedFile::Overwrite), unableToOpen(SHARING_VIOLATION));
    EXPECT_EQ(readBytes("locked.txt"), "shared");
}

TEST_F(LockedFileTest, AWriterExcludesEveryoneElse) {
    LockedFile writer;
    writer.open(file(), LockedFile::Append);
    LockedFile other;
    // Every open by another object fails while the writer holds the file. Only the failure is
    // checked, not its text.
    EXPECT_NE(openFailure(other, LockedFile::Read), L"");
    EXPECT_NE(openFailure(other, LockedFile::Append), L"");
    writer.close();
    EXPECT_EQ(openFailure(other, LockedFile::Read), L"");
}

TEST_F(LockedFileTest, OpeningAgainReleasesTheFirstHandle) {
    LockedFile locked;
    locked.open(file(), LockedFile::Overwrite);
    // The second open must release the Overwrite handle, or the reader below would fail.
    locked.open(file(), LockedFile::Read);
    LockedFile reader;
    EXPECT_EQ(openFailure(reader, LockedFile::Read), L"");
}

TEST_F(LockedFileTest, WaitingOpenSucceedsOnceTheHolderCloses) {
    writeBytes("locked.txt", "held");
    LockedFile reader;
    reader.open(file(), LockedFile::Read);
    // Never signalled in this test, so the writer's open keeps retrying until the reader closes.
    const boost::shared_ptr<Event> stop = boost::make_shared<Event>(false, false);
    auto writing = std::async(std::launch::async, [&] {
        LockedFile writer;
        writer.open(file(), LockedFile::Overwrite, stop);
        writer.write(bytes("replaced"));
    });
    // This close may come before or after the writer's first try; either way the writer must end
    // up with the file.
    reader.close();
    writing.get();
    EXPECT_EQ(readBytes("locked.txt"), "replaced");
}

TEST_F(LockedFileTest, SignallingTheWaitObjectInterruptsTheRetries) {
    LockedFile holder;
    holder.open(file(), LockedFile::Overwrite);
    const boost::shared_ptr<Event> stop = boost::make_shared<Event>(false, false);
    auto waiting = std::async(std::launch::async, [&] {
        LockedFile other;
        other.open(file(), LockedFile::Read, stop);
    });
    // The signal may come before or after the other thread's first try. Either way, open must end
    // with KrelInterruptedException instead of waiting on.
    stop->signal();
    try {
        waiting.get();
        FAIL() << "no exception";
    } catch (const krel_std::KrelInterruptedException& exception) {
        EXPECT_EQ(exception.getMessage(), L"Wait object was signaled before file could be opened.");
    }
    EXPECT_TRUE(holder.isOpen());
}

TEST_F(LockedFileTest, AnotherProcessHoldingTheFileExcludesThisOne) {
    // A missing helper program skips the test rather than failing it.
    if (access(krel_test::helperPath("krel_lock_holder").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "helper program not built";
    }
    writeBytes("locked.txt", "theirs");
    krel_test::HelperProcess holder = lockHolder(root.string() + "/locked.txt");
    // Waits until the helper says it holds the file, so the exclusion below is not a race.
    ASSERT_EQ(holder.nextLine(), "locked");
    LockedFile writer;
    EXPECT_EQ(openFailure(writer, LockedFile::Overwrite), unableToOpen(SHARING_VIOLATION));
    EXPECT_EQ(readBytes("locked.txt"), "theirs");
    // Once the helper has ended with exit code 0, this process can open the file.
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(openFailure(writer, LockedFile::Overwrite), L"");
}

TEST_F(LockedFileTest, ThisProcessHoldingTheFileExcludesAnother) {
    if (access(krel_test::helperPath("krel_lock_holder").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "helper program not built";
    }
    LockedFile writer;
    writer.open(file(), LockedFile::Overwrite);
    krel_test::HelperProcess other = lockHolder(root.string() + "/locked.txt");
    // The helper reports "failed" and exits with 1 when it cannot open the file this process
    // holds.
    EXPECT_EQ(other.nextLine(), "failed");
    EXPECT_EQ(other.finish(), 1);
}

TEST_F(LockedFileTest, ReadOfADeviceIsRefusedBeforeAnythingIsRead) {
    LockedFile locked;
    // Opening a device is allowed; only read refuses it.
    locked.open(File(L"/dev/zero"), LockedFile::Read);
    const uint64_t before = krel_test::bytesReadSoFar();
    try {
        locked.read();
        FAIL() << "a device was read";
    } catch (const KrelIOException& exception) {
        EXPECT_EQ(exception.getMessage(),
                  L"Read file failed: only files and pipes are read whole, not devices.");
    }
    // A counter difference below FEW_BYTES_READ shows that read refused before reading /dev/zero's
    // endless content.
    EXPECT_LT(krel_test::bytesReadSoFar() - before, krel_test::FEW_BYTES_READ);
}

TEST_F(LockedFileTest, ReadOfAFileReportingMoreThanTheLimitIsRefusedBeforeAnythingIsRead) {
    writeBytes("locked.txt", "");
    // The file reports a size one byte past MAX_BYTES. The message must name the limit as
    // 1073741824.
    std::filesystem::resize_file(native("locked.txt"),
                                 krel_std_internal::WholeFileReader::MAX_BYTES + 1);
    LockedFile locked;
    locked.open(file(), LockedFile::Read);
    const uint64_t before = krel_test::bytesReadSoFar();
    try {
        locked.read();
        FAIL() << "a file past the limit was read";
    } catch (const KrelIOException& exception) {
        EXPECT_EQ(exception.getMessage(),
                  L"Read file failed: the content passes the limit of 1073741824 bytes.");
    }
    EXPECT_LT(krel_test::bytesReadSoFar() - before, krel_test::FEW_BYTES_READ);
}

TEST_F(LockedFileTest, FifoReadsUpToItsWritersEnd) {
    ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
    // Open for reading too, so that the writer exists before the reader comes.
    const int writer = open(native("fifo").c_str(), O_RDWR | O_CLOEXEC);
    // The same flag is used here, so this descriptor does not pass to the helper processes that
    // other tests start.
    ASSERT_GE(writer, 0);
    // Six bytes are in the pipe before the reader opens it.
    ASSERT_EQ(write(writer, "first,", 6), 6);
    auto reading = std::async(std::launch::async, [&] {
        LockedFile locked;
        locked.open(File(path("fifo")), LockedFile::Read);
        return text(locked.read());
    });
    // Once the reader has taken the first part, the second follows and the writer ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // FIONREAD gives the bytes still unread in the pipe. The loop ends once the reader has taken
    // all six, or when the reader has finished, or after 30 seconds.
    int pending = 6;
    while (pending > 0 && std::chrono::steady_clock::now() < deadline &&
           reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ASSERT_EQ(ioctl(writer, FIONREAD, &pending), 0);
        std::this_thread::yield();
    }
    // This is written only after the reader has emptied the pipe. read must therefore go on past
    // an empty pipe and stop only when the writer closes.
    ASSERT_EQ(write(writer, "second", 6), 6);
    close(writer);
    EXPECT_EQ(reading.get(), "first,second");
}
