#include "log/RollingFileAppender.h"

#include <climits>
#include <cwctype>
#include <sstream>
#include <typeinfo>
#include <utility>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "config/ConfigurationChangeEvent.h"
#include "exception/KrelException.h"
#include "internal/GuardedCall.h"
#include "log/AppenderWriteGuard.h"
#include "log/DebugFileFilter.h"
#include "log/KrelLogLayout.h"
#include "log/KrelLoggerSTD.h"
#include "log/LineMaker.h"
#include "log/LogDispatch.h"
#include "log/LogFileFilter.h"
#include "log/LogStartNotice.h"
#include "log/PreparedLines.h"
#include "log/StaticLog.h"
#include "log/StaticLogConstants.h"
#include "log/Windows1252LineWriter.h"
#include "log/WindowsVersionInfoHeader.h"
#include "pattern/Singleton.h"
#include "system/Paths.h"

namespace krel_std {

using krel_std_internal::LogStartNotice;

namespace {

const wchar_t* const LOG_PATH_KEY = L"System Log Path Key";
const wchar_t* const LOG_PATH_DEFAULT = L"../log";
const wchar_t* const SET_PROPERTY_CONTEXT = L"krel_std::RollingFileAppender::setProperty";

// Whether convertSizeString reads the whole text: a number, optionally followed by KB, MB or
// GB, blanks around them allowed.
bool isSizeText(std::wstring text) {
    StringUtils::trimString(text);
    if (text.size() > 2) {
        std::wstring unit = text.substr(text.size() - 2);
        for (wchar_t& character : unit) {
            character = static_cast<wchar_t>(std::towupper(character));
        }
        if (unit == L"KB" || unit == L"MB" || unit == L"GB") {
            text.erase(text.size() - 2);
        }
    }
    std::wistringstream stream(text);
    double number = 0;
    return static_cast<bool>(stream >> number) && (stream >> std::ws).eof();
}

unsigned long sizeFrom(const std::wstring& text) {
    const int size = StringUtils::convertSizeString(text, RollingFileAppender::MinFileSize);
    const unsigned long used = size < static_cast<int>(RollingFileAppender::MinFileSize)
                                   ? RollingFileAppender::MinFileSize
                                   : static_cast<unsigned long>(size);
    const std::wstring outcome = L"; " + std::to_wstring(used) + L" bytes are used";
    if (!isSizeText(text)) {
        LogStartNotice::propertyReplaced(
            L"size", text,
            L"is not a size (a number, optionally followed by KB, MB or GB)" + outcome);
    } else if (size == INT_MAX) {
        LogStartNotice::propertyReplaced(
            L"size", text, L"is more than the largest size, 2 GB less one byte" + outcome);
    } else if (size < static_cast<int>(RollingFileAppender::MinFileSize)) {
        LogStartNotice::propertyReplaced(L"size", text,
                                         L"is less than the least size, 1 MB" + outcome);
    }
    return used;
}

// A count below 1 is raised to 1: a negative one would otherwise wrap to some four billion
// files, and the oldest would never be removed.
unsigned long filesFrom(const std::wstring& text) {
    const int files = StringUtils::convertSizeString(text, RollingFileAppender::MinFiles);
    const unsigned long used =
        files < 1 ? RollingFileAppender::MinFiles : static_cast<unsigned long>(files);
    const std::wstring outcome = L"; " + std::to_wstring(used) + L" is used";
    if (!isSizeText(text)) {
        LogStartNotice::propertyReplaced(L"files", text, L"is not a number of files" + outcome);
    } else if (files < 1) {
        LogStartNotice::propertyReplaced(L"files", text, L"is less than 1" + outcome);
    }
    return used;
}

// A path given in the configuration, less one leading and one trailing double quote.
std::wstring unquoted(std::wstring path) {
    if (!path.empty() && path.front() == L'"') {
        path.erase(0, 1);
    }
    if (!path.empty() && path.back() == L'"') {
        path.pop_back();
    }
    return path;
}

// The canonical file of an appender: the path as given, a bare file name in the log directory,
// or without a path the log directory with the log's name. A file name that is not valid is
// said, naming its setting, and passes to the caller, which refuses the appender.
File configuredFile(std::wstring path, bool debug) {
    try {
        const File logDirectory(Paths::getInstance()->getPath(LOG_PATH_KEY, LOG_PATH_DEFAULT));
        File file;
        if (path.empty()) {
            file = File(logDirectory, StaticLog::getModuleName() + (debug ? L".dbg" : L".log"));
        } else {
            path = unquoted(path);
            file = File(path);
            if (!file.isAbsolute() && path.find_first_of(L"\\/") == std::wstring::npos) {
                file = File(logDirectory, path);
            }
        }
        return File(file.getCanonicalPath());
    } catch (const KrelException& e) {
        LogStartNotice::appenderRefusedBecause(
            (path.empty() ? L"the log file made from the log directory and the log's name"
                          : LogStartNotice::keyOf(L"path") + L"=" + path) +
            L" is not a valid file name (" + e.getMessage() + L")");
        throw;
    }
}

// Why the file could not be opened, in the words of a file listing.
std::wstring openFailure(const File& file, const KrelException& e) {
    const File directory = file.getParentFile();
    if (!directory.isDirectory()) {
        return L"its directory " + directory.getPath() + L" cannot be made";
    }
    if (file.isDirectory()) {
        return L"it is a directory";
    }
    if (file.getName().find(L'.') == std::wstring::npos) {
        return L"its name has no extension such as .log, which the numbered files keep";
    }
    if (!directory.canWrite()) {
        return L"its directory " + directory.getPath() + L" is not writable";
    }
    return e.getMessage();
}

// The setting that chose the file.
std::wstring fileSetting(bool pathGiven) {
    if (pathGiven) {
        return LogStartNotice::keyOf(L"path");
    }
    return LogStartNotice::keyOf(L"path") + L", or the log directory (\"" + LOG_PATH_KEY +
           L"\", by default " + LOG_PATH_DEFAULT + L" from the working directory " +
           File::getWorkingDirectory().getPath() + L")";
}

// The value of a key, or "" when it is missing; `present` tells which.
std::wstring valueOf(const std::map<std::wstring, std::wstring>& properties, const wchar_t* key,
                     bool& present) {
    const auto found = properties.find(key);
    present = found != properties.end();
    return present ? found->second : std::wstring();
}

// The text as the appender writes it: windows-1252 bytes, up to the first NUL.
void narrowLine(const std::wstring& line, std::string& bytes) {
    bytes.resize(line.size());
    bytes.resize(
        krel_std_internal::Windows1252LineWriter::narrow(line.data(), line.size(), &bytes[0]));
}

// Filters and layouts whose decide and format read only what is fixed once they are made, so
// that several threads may call them at once. A class derived from them may add state, so only
// these very classes count.
bool isSharedFilter(const ILogEventFilter& filter) {
    return typeid(filter) == typeid(DebugFileFilter) || typeid(filter) == typeid(LogFileFilter);
}

bool isSharedLayout(const ILogEventLayout& layout) {
    return typeid(layout) == typeid(KrelLogLayout);
}

} // namespace

// The appender's filter and layout, run by a logging thread before it takes the log's locks. The
// layout, a KrelLogLayout, lays the line out as the file's bytes at once.
class RollingFileAppender::ThreadedLayout : public krel_std_internal::LineMaker {
public:
    ThreadedLayout(const boost::shared_ptr<ILogEventFilter>& filter,
                   const boost::shared_ptr<ILogEventLayout>& layout)
        : filter(filter), layout(layout) {}

    bool uses(const boost::shared_ptr<ILogEventFilter>& otherFilter,
              const boost::shared_ptr<ILogEventLayout>& otherLayout) const {
        return filter == otherFilter && layout == otherLayout;
    }

    bool make(const LogEvent& event, std::wstring& spareLine, std::string& bytes) const override {
        // As inside an appender's write: a log call made meanwhile goes to the debugger output,
        // and the layout builds the line in the thread's spare storage.
        const krel_std_internal::AppenderWriteGuard writing(spareLine);
        if (filter->decide(event) != ILogEventFilter::ACCEPT) {
            return false;
        }
        static_cast<const KrelLogLayout&>(*layout).formatWindows1252(event, bytes);
        return true;
    }

private:
    const boost::shared_ptr<ILogEventFilter> filter;
    const boost::shared_ptr<ILogEventLayout> layout;
};

RollingFileAppender::RollingFileAppender()
    : ILogAppender(boost::shared_ptr<ILogEventFilter>(), boost::shared_ptr<ILogEventLayout>()),
      header(new WindowsVersionInfoHeader()), debug(false), alwaysOpen(false) {
    rollingFile.addHeader(header);
    StaticLog::addConfigurationListener(asConfigurationListener());
}

RollingFileAppender::~RollingFileAppender() {
    try {
        StaticLog::removeConfigurationListener(asConfigurationListener());
    } catch (...) {
        // The log's lock failed: the log is going away, and its configuration with it. Taking
        // a lock is no cancellation point, so no cancellation's unwinding arrives here.
    }
    rollingFile.removeHeader(header);
}

boost::shared_ptr<ConfigurationListener> RollingFileAppender::asConfigurationListener() {
    return boost::shared_ptr<ConfigurationListener>(static_cast<ConfigurationListener*>(this),
                                                    null_deleter());
}

std::wstring RollingFileAppender::toString() const {
    return L"RollingFileAppender{" + rollingFile.toString() + L"}";
}

std::wstring RollingFileAppender::getClassName() const {
    return L"krel_std.RollingFileAppender";
}

Configurable*
RollingFileAppender::newInstance(const std::map<std::wstring, std::wstring>& properties) {
    std::unique_ptr<RollingFileAppender> appender(new RollingFileAppender());
    bool present = false;
    std::wstring path = valueOf(properties, L"path", present);
    const std::wstring sizeText = valueOf(properties, L"size", present);
    const unsigned long size = present ? sizeFrom(sizeText) : MinFileSize;
    const std::wstring filesText = valueOf(properties, L"files", present);
    const unsigned long files = present ? filesFrom(filesText) : MinFiles;
    const std::wstring alwaysOpenText = valueOf(properties, L"always_open", present);
    if (present) {
        appender->alwaysOpen = alwaysOpenText == L"true";
    }
    const std::wstring debugText = valueOf(properties, L"layout.debug", present);
    if (present) {
        appender->debug = debugText == L"true";
    }
    appender->openConfiguredFile(configuredFile(path, appender->debug), files, size, !path.empty());
    return appender.release();
}

void RollingFileAppender::openConfiguredFile(const File& file, unsigned long files,
                                             unsigned long size, bool pathGiven) {
    const std::wstring canonicalPath = file.getPath();
    if (canonicalPath.empty()) {
        return;
    }
    try {
        file.getParentFile().mkdirs();
        KREL_INTERNAL_DEBUG(L"krel_std::RollingFileAppender::newInstance", L"Using logfile: %ls",
                            canonicalPath.c_str());
        rollingFile.setFilePath(file);
        rollingFile.setMaximumFiles(files);
        rollingFile.setMaximumSize(size);
        if (!debug || alwaysOpen || StaticLog::getThreshold() < INFO) {
            rollingFile.open();
        }
    } catch (const KrelException& e) {
        krel_std_internal::callSwallowing(
            [&] {
                KREL_INTERNAL_DEBUG(L"krel_std::RollingFileAppender::newInstance",
                                    L"Caught KrelException opening rolling file(%ls) : %ls",
                                    canonicalPath.c_str(), e.getMessage().c_str());
            },
            [&] {
                // The trace is a courtesy: the appender is returned with its file closed.
            });
        LogStartNotice::appenderTrouble(L"log file " + canonicalPath + L" cannot be opened: " +
                                        openFailure(file, e) + L" (set " + fileSetting(pathGiven) +
                                        L"); its lines are lost");
    }
}

void RollingFileAppender::setProperty(const std::wstring& key, const std::wstring& value) {
    if (key == L"size") {
        const unsigned long size = sizeFrom(value);
        if (changeFile([&]() { return size != rollingFile.getMaximumSize(); },
                       [&]() { rollingFile.setMaximumSize(size); })) {
            Singleton<KrelLoggerSTD>::getInstance().STD0009(SET_PROPERTY_CONTEXT, size);
        }
    } else if (key == L"files") {
        const unsigned long files = filesFrom(value);
        if (changeFile([&]() { return files != rollingFile.getMaximumFiles(); },
                       [&]() { rollingFile.setMaximumFiles(files); })) {
            Singleton<KrelLoggerSTD>::getInstance().STD0010(SET_PROPERTY_CONTEXT, files);
        }
    } else if (key == L"always_open") {
        alwaysOpen = value == L"true";
    } else {
        ILogAppender::setProperty(key, value);
    }
}

bool RollingFileAppender::changeFile(const std::function<bool()>& differs,
                                     const std::function<void()>& change) {
    bool changed = false;
    // A live file may roll over and write its headers here, holding the file's lock: the
    // static log's locks are taken first, in the order of a log call.
    krel_std_internal::LogDispatch::runExclusive([&]() {
        changed = differs();
        if (changed) {
            change();
        }
    });
    return changed;
}

void RollingFileAppender::onConfigChange(const ConfigurationChangeEvent& event) {
    if (!debug || event.getSection() != StaticLogConstants::debugSection ||
        event.getKey() != StaticLogConstants::threshold) {
        return;
    }
    std::wstring failure;
    krel_std_internal::LogDispatch::runExclusive([&]() {
        try {
            followThreshold(event);
        } catch (const KrelException& e) {
            failure = e.getMessage();
        }
    });
    if (!failure.empty()) {
        KREL_INTERNAL_DEBUG(L"krel_std::RollingFileAppender::onConfigChange",
                            L"Caught KrelException changing rolling file(%ls) : %ls",
                            rollingFile.getFilePath().c_str(), failure.c_str());
    }
}

void RollingFileAppender::followThreshold(const ConfigurationChangeEvent& event) {
    bool open = false;
    if (event.getType() != ConfigurationChangeEvent::Removed) {
        const LogEventPriority threshold = logEventPriorityFromString(event.getValue(), INFO);
        open = alwaysOpen || threshold < INFO;
    }
    if (open && !rollingFile.isOpen()) {
        rollingFile.open();
    } else if (!open && rollingFile.isOpen()) {
        rollingFile.close();
    }
}

unsigned long RollingFileAppender::getMaximumSize() const {
    return rollingFile.getMaximumSize();
}

unsigned long RollingFileAppender::getMaximumFiles() const {
    return rollingFile.getMaximumFiles();
}

bool RollingFileAppender::getAlwaysOpen() const {
    return alwaysOpen;
}

void RollingFileAppender::localAppend(const LogEvent&) {}

bool RollingFileAppender::appendPrepared(const LogEvent& event) {
    if (!rollingFile.isOpenForWriting()) {
        return true;
    }
    refreshLineMaker();
    if (!lineMaker) {
        return false;
    }
    const std::string* bytes = krel_std_internal::PreparedLines::find(lineMaker.get(), event);
    if (bytes == nullptr) {
        krel_std_internal::PreparedLines::remember(lineMaker);
        return false;
    }
    writeBytes(*bytes);
    return true;
}

void RollingFileAppender::refreshLineMaker() {
    const ThreadedLayout* current = static_cast<const ThreadedLayout*>(lineMaker.get());
    if (current != nullptr && current->uses(filter, layout)) {
        return;
    }
    lineMaker.reset();
    if (filter && layout && isSharedFilter(*filter) && isSharedLayout(*layout)) {
        lineMaker.reset(new ThreadedLayout(filter, layout));
    }
}

void RollingFileAppender::localAppend(const std::wstring& line) {
    if (!rollingFile.isOpenForWriting()) {
        return;
    }
    narrowLine(line, lineBytes);
    writeBytes(lineBytes);
}

void RollingFileAppender::writeBytes(const std::string& bytes) {
    try {
        rollingFile.write(bytes.data(), 0, static_cast<unsigned long>(bytes.size()));
    } catch (const KrelException&) {
        // The line is lost; the appender stays in the logger.
    }
}

} // namespace krel_std
