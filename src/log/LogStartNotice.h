// What the person running a program is told when its log does not start as configured.
#pragma once

#include <map>
#include <string>

namespace krel_std_internal {

// Says on the standard error (krel_platform::sayToUser, each text once) why the static log did
// not start or left something out, naming the file, section and key to mend. The texts the log
// traces on the debugger output stay as they are; these lines are said beside them.
//
// The configuration file is set by the log's start; the appender whose properties are being
// applied is named per thread by an AppenderScope, so that an appender that does not know its
// own name (it is built from its properties alone) can name its keys.
class LogStartNotice {
public:
    using PropertyMap = std::map<std::wstring, std::wstring>;

    // Names the appender whose properties this thread applies while the scope lives; scopes
    // nest.
    class AppenderScope {
    public:
        explicit AppenderScope(const std::wstring& name);
        ~AppenderScope();
        AppenderScope(const AppenderScope&) = delete;
        AppenderScope& operator=(const AppenderScope&) = delete;

    private:
        std::wstring previous;
        bool previousRefusalSaid;
    };

    // The configuration file the log reads, as the messages name it.
    static void setConfigFile(const std::wstring& path);

    // "log <name> not started: <cause>".
    static void notStarted(const std::wstring& logName, const std::wstring& cause);
    // The current appender was left out; the cause names the key to mend. Nothing is said when
    // the appender said the cause itself.
    static void appenderRefused(const PropertyMap& properties, const std::wstring& failure);
    // A value of the debug section that was replaced by another.
    static void settingReplaced(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value, const std::wstring& problem);
    // A property of the current appender that was replaced by another value.
    static void propertyReplaced(const std::wstring& property, const std::wstring& value,
                                 const std::wstring& problem);
    // The current appender is refused for the cause given; the factory's refusal of it then
    // says nothing more.
    static void appenderRefusedBecause(const std::wstring& cause);
    // Trouble of the current appender that does not name one of its values.
    static void appenderTrouble(const std::wstring& text);

    // "appender.<name>.<property>" for the current appender, the bare property without one.
    static std::wstring keyOf(const std::wstring& property);

private:
    // Why the factory refused the appender, as a key to mend: the checks the factory makes, in
    // its order, then its own message.
    static std::wstring refusalCause(const PropertyMap& properties, const std::wstring& failure);
    static std::wstring classCause(const std::wstring& key, const std::wstring& className,
                                   const wchar_t* kind);
    // " (<file>, section [<section>])", or "" before the file is known.
    static std::wstring where(const std::wstring& section);
    // where() of the appender section for the current appender; "" without one, whose
    // properties did not come from the file.
    static std::wstring appenderWhere();
    // "appender "<name>": " for the current appender, "" without one.
    static std::wstring appenderPrefix();
};

} // namespace krel_std_internal
