// The unit file krel-admin systemd-unit prints for a created service: what it runs, as whom,
// where and with which environment, and that systemd-analyze verify takes it.
#include <pwd.h>

#include "ServiceManagerFixture.h"

namespace {

// The verify test checks this path with access() before it runs the tool.
const char SYSTEMD_ANALYZE[] = "/usr/bin/systemd-analyze";

// Drives krel-admin to create services and print their units. Each printed unit is also written to
// a file, so systemd-analyze can verify it.
class ServiceSystemdUnitTest : public ServiceManagerTest {
protected:
    // Creates the service with krel-admin; its name.
    std::string createWithTool(const std::string& command,
                               const std::vector<std::string>& options) {
        const std::string name = krel_platform::wideToUtf8(uniqueName());
        std::vector<std::string> arguments = {"create-service", name, command};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // EXPECT rather than ASSERT, so a failed create still returns the name and the test
        // reports its later checks.
        EXPECT_EQ(runTool(arguments), 0);
        return name;
    }

    void setEnvironment(const std::string& name, const std::string& strings) {
        // Writes the Environment value as the "write" command takes it. Entries are separated by
        // the two characters backslash and zero, and the unit test below expects one Environment=
        // line per entry.
        ASSERT_EQ(runTool({"write", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name,
                           "Environment", "REG_MULTI_SZ", strings}),
                  0);
    }

    // The unit krel-admin prints, also written to <name>.service in the test's directory.
    std::string unitOf(const std::string& name) {
        std::string unit;
        EXPECT_EQ(runTool({"systemd-unit", name}, &unit), 0);
        // verify reads these files, so unitOf must run for every name before verify is called.
        std::ofstream(root / (name + ".service")) << unit;
        return unit;
    }

    // systemd-analyze verify on the units' files: its exit code, its complaints in errors.
    int verify(const std::vector<std::string>& names, std::string& errors) {
        std::vector<std::string> command = {SYSTEMD_ANALYZE, "verify"};
        for (const std::string& name : names) {
            // Each unit is verified from its own file in the test's directory.
            command.push_back((root / (name + ".service")).string());
        }
        const std::string errorPath = (root / "verify-errors.txt").string();
        std::string output;
        // The tool's error stream goes to errorPath, which is read back into errors; its standard
        // output is collected in output and not used.
        const int status = runProgram(command, &output, errorPath.c_str());
        std::ifstream in(errorPath);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    static std::string programDirectory() {
        const std::string program = helperPath();
        // Cuts at the last slash: "/a/b/helper" gives "/a/b". With no slash, find_last_of gives
        // npos and the whole path is kept.
        return program.substr(0, program.find_last_of('/'));
    }
};

TEST_F(ServiceSystemdUnitTest, TheUnitRunsTheProgramInTheForegroundAsAStartWould) {
    const std::string dependency = createWithTool(helperPath() + " a b", {});
    const std::string name = createWithTool(helperPath() + " \"two words\" 100%",
                                            {"--start", "auto", "--depend", dependency});
    setEnvironment(name, "GREETING=hello world\\0QUOTE=say \"hi\"");

    const std::string unit = unitOf(name);
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos) << unit;
    // Each argument is quoted, "%" is doubled to "%%", and -F is appended, so systemd runs the
    // program in the foreground.
    EXPECT_NE(unit.find("\nExecStart=\"" + helperPath() + "\" \"two words\" \"100%%\" -F\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nWorkingDirectory=" + programDirectory() + "\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nUser=" + std::string(getpwuid(geteuid())->pw_name) + "\n"),
              std::string::npos)
        << unit;
    // The registry directory of this test is passed on, so the started program reads the same
    // registry.
    EXPECT_NE(unit.find("\nEnvironment=\"KREL_REGISTRY_DIR=" + root.string() + "\"\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nEnvironment=\"GREETING=hello world\"\n"), std::string::npos) << unit;
    // An embedded quote appears escaped as \" inside the quoted assignment.
    EXPECT_NE(unit.find("\nEnvironment=\"QUOTE=say \\\"hi\\\"\"\n"), std::string::npos) << unit;
    // The --depend option becomes both an ordering (After=) and a requirement (Requires=) on the
    // dependency's unit.
    EXPECT_NE(unit.find("\nAfter=" + dependency + ".service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nRequires=" + dependency + ".service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nWantedBy=multi-user.target\n"), std::string::npos) << unit;
}

TEST_F(ServiceSystemdUnitTest, ADemandStartedServiceIsWantedByNoTarget) {
    const std::string name = createWithTool(helperPath(), {});

    const std::string unit = unitOf(name);
    // Without --start auto there is no [Install] section, and without --depend there is no After=
    // line.
    EXPECT_EQ(unit.find("[Install]"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("After="), std::string::npos) << unit;
}

TEST_F(ServiceSystemdUnitTest, ThePrintedUnitsPassSystemdAnalyzeVerify) {
    // Fails here with a hint instead of failing later in verify.
    ASSERT_EQ(access(SYSTEMD_ANALYZE, X_OK), 0)
        << "systemd-analyze is missing: scripts/install-deps.sh test installs it";
    const std::string dependency = createWithTool(helperPath(), {});
    // "%" and $HOME are included so that verify also sees how the unit escapes them.
    const std::string name = createWithTool(helperPath() + " \"two words\" 100% $HOME",
                                            {"--start", "auto", "--depend", dependency});
    setEnvironment(name, "GREETING=hello world\\0QUOTE=say \"hi\"");
    // The dependency's file is written too, so the Requires= line of the second unit resolves
    // during verify.
    unitOf(dependency);
    unitOf(name);

    std::string errors;
    EXPECT_EQ(verify({dependency, name}, errors), 0) << errors;
    // Even with exit code 0, verify must print nothing on its error stream.
    EXPECT_EQ(errors, "");
}

TEST_F(ServiceSystemdUnitTest, ASettingWithAControlCharacterIsRefused) {
    const std::string name = createWithTool(helperPath(), {});
    // The value contains a real newline, not an escape.
    setEnvironment(name, "BROKEN=one\ntwo");

    std::string output;
    std::string errors;
    // The tool exits with 1, prints no partial unit, and names the reason on its error stream.
    EXPECT_EQ(runToolWithErrors({"systemd-unit", name}, output, errors), 1);
    EXPECT_EQ(output, "");
    EXPECT_NE(errors.find("control character"), std::string::npos) << errors;
}

} // namespace
