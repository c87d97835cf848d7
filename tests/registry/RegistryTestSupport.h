// A registry of its own for each test, in the test's temporary directory, and small helpers
// for writing and reading values as Windows bytes and for running krel-admin.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Utf16.h"
#include "platform/registry/WinRegForTesting.h"
#include "support/HelperProcess.h"
#include "support/PrivateRegistryTest.h"

class RegistryTest : public PrivateRegistryTest {
protected:
    void TearDown() override {
        for (HKEY key : opened) {
            RegCloseKey(key);
        }
        krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_CURRENT_USER, false);
        krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, false);
        PrivateRegistryTest::TearDown();
    }

    // Creates (or opens) the key below HKEY_CURRENT_USER; closed at the end of the test.
    HKEY createKey(const std::wstring& path, REGSAM access = KEY_ALL_ACCESS,
                   HKEY parent = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        opened.push_back(key);
        return key;
    }

    // Opens the key below HKEY_CURRENT_USER: the result, with key set on success (and closed
    // at the end of the test).
    LSTATUS openKey(const std::wstring& path, HKEY& key, REGSAM access = KEY_ALL_ACCESS) {
        key = nullptr;
        const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
        if (status == ERROR_SUCCESS) {
            opened.push_back(key);
        }
        return status;
    }

    // The text as REG_SZ data: UTF-16LE with its terminator.
    static std::vector<BYTE> stringBytes(const std::wstring& text) {
        std::vector<BYTE> bytes;
        for (char16_t unit : krel_platform::wideToUtf16(text)) {
            bytes.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes.push_back(static_cast<BYTE>(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }

    static std::wstring textOf(const std::vector<BYTE>& bytes) {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        }
        while (!units.empty() && units.back() == u'\0') {
            units.pop_back();
        }
        return krel_platform::utf16ToWide(units);
    }

    static LSTATUS setString(HKEY key, const std::wstring& name, const std::wstring& text) {
        const std::vector<BYTE> bytes = stringBytes(text);
        return RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes.data(),
                              static_cast<DWORD>(bytes.size()));
    }

    static LSTATUS setNumber(HKEY key, const std::wstring& name, DWORD number) {
        const BYTE bytes[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                               static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, bytes, 4);
    }

    // The value's text (empty when it cannot be read).
    static std::wstring readString(HKEY key, const std::wstring& name) {
        std::vector<BYTE> bytes(4096);
        DWORD size = static_cast<DWORD>(bytes.size());
        DWORD type = REG_NONE;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size) !=
            ERROR_SUCCESS) {
            return std::wstring();
        }
        bytes.resize(size);
        return textOf(bytes);
    }

    // The names an enumeration call gives at index after index, up to its first failure.
    template <typename Enumerate>
    static std::vector<std::wstring> namesOf(const Enumerate& enumerate) {
        std::vector<std::wstring> names;
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (enumerate(index, name, &length) != ERROR_SUCCESS) {
                return names;
            }
            names.emplace_back(name, length);
        }
    }

    // The names of the key's subkeys, in enumeration order.
    static std::vector<std::wstring> subkeyNames(HKEY key) {
        return namesOf([key](DWORD index, LPWSTR name, LPDWORD length) {
            return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
        });
    }

    // The names of the key's values, in enumeration order.
    static std::vector<std::wstring> valueNames(HKEY key) {
        return namesOf([key](DWORD index, LPWSTR name, LPDWORD length) {
            return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
        });
    }

    // Far beyond what a run of krel-admin in a passing test needs, even on a loaded machine.
    static constexpr std::chrono::seconds TOOL_PATIENCE{60};

    // Starts krel-admin with the arguments; its standard output is the process's pipe.
    static std::unique_ptr<krel_test::HelperProcess>
    startTool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{KREL_ADMIN_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto tool = std::make_unique<krel_test::HelperProcess>(command);
        EXPECT_TRUE(tool->started());
        return tool;
    }

    // Runs the program (the first argument) to its end: its exit code, with its stdout in
    // output, its stderr in the file errorPath when given.
    static int runProgram(const std::vector<std::string>& command, std::string* output,
                          const std::string& errorPath = std::string()) {
        krel_test::HelperOptions options;
        options.errorFile = errorPath;
        krel_test::HelperProcess program(command, options);
        const int exitCode = program.finish(TOOL_PATIENCE);
        if (output != nullptr) {
            *output = program.unread();
        }
        return exitCode;
    }

    // Runs krel-admin to its end: its exit code, with its stdout in output.
    static int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        std::vector<std::string> command{KREL_ADMIN_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(command, output);
    }

    // Runs krel-admin to its end: its exit code, with its stdout in output and its stderr in
    // errors.
    int runToolWithErrors(const std::vector<std::string>& arguments, std::string& output,
                          std::string& errors) const {
        const std::string errorPath = (root / "krel-admin-errors.txt").string();
        std::vector<std::string> command{KREL_ADMIN_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const int status = runProgram(command, &output, errorPath);
        std::ifstream in(errorPath);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    std::vector<HKEY> opened;
};
