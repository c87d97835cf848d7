// The file factory: chosen by name it hands out the file roots, and the file tree keeps its own
// layout whichever factory is configured.
#include "fileprefs/FilePrefsTestSupport.h"
#include "prefs/ChangeTestSupport.h"
#include "support/MemoryPreferences.h"

using krel_std::FilePreferences;
using krel_std::Preferences;
using krel_test::FilePreferencesTest;

namespace {

// Sets the system property named by the selection helper to the given factory name, so later
// lookups of the preference roots go through that factory.
void chooseFactory(const std::wstring& name) {
    krel_std::KrelSystem::getInstance().setProperty(
        krel_test::MemoryPreferencesSelection::variable(), name);
}

} // namespace

TEST_F(FilePreferencesTest, FactoryChosenByNameHandsOutTheFileRootsAndIsLoggedOnce) {
    krel_test::MemoryPreferencesSelection selection;
    // The user root is fetched once before the capture starts, so only log entries made after the
    // file factory is chosen are counted; both root lookups below must together log the STD0002
    // message exactly once.
    Preferences::userRoot();
    krel_test::LogCapture capture;
    chooseFactory(L"krel_std.FilePreferencesFactory");
    EXPECT_EQ(FilePreferences::getUserRoot(), Preferences::userRoot());
    EXPECT_EQ(FilePreferences::getSystemRoot(), Preferences::systemRoot());
    const auto logged = capture.log().withId(L"STD0002");
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(L"Using krel_std.FilePreferencesFactory PreferencesFactory.", logged[0].message);
}

TEST_F(FilePreferencesTest, UserNodesStayUnderTheUserRootWithAnotherFactoryConfigured) {
    krel_test::MemoryPreferencesSelection selection;
    const auto child = node->node(L"elsewhere");
    child->flush();
    EXPECT_TRUE(std::filesystem::is_regular_file(userDirectory("elsewhere/prefs.cfg")));
    // The node name is widened character by character, so it is expected to hold only plain narrow
    // characters.
    EXPECT_EQ(L"USER_ROOT/" + std::wstring(nodeName.begin(), nodeName.end()) + L"/elsewhere",
              child->buildListenerPath());
}

namespace {

// A node of the file user tree knows its own tree while another factory is configured.
class FileTreeKindTest : public FilePreferencesTest {
protected:
    // Held as a member so the other factory stays configured for the whole of every test of this
    // fixture.
    krel_test::MemoryPreferencesSelection selection;
};

} // namespace

TEST_F(FileTreeKindTest, UserNodeIsAUserNode) {
    EXPECT_TRUE(node->isUserNode());
    EXPECT_EQ(0u, node->toString().find(L"User Preference Node: "));
}

TEST_F(FileTreeKindTest, UserNodeExportsAsAUserTree) {
    node->exportNode(path("node.xml"));
    EXPECT_NE(std::string::npos, readBytes("node.xml").find("<root type=\"user\">"));
}

TEST_F(FileTreeKindTest, ExportAndImportOfAUserNodeStayInTheUserTree) {
    // Any system-tree directory of the node is removed first, so the final check shows that the
    // import did not create one.
    std::filesystem::remove_all(prefsDir / "system" / nodeName);
    node->put(L"k", L"v");
    node->exportNode(path("node.xml"));
    // The key is removed and flushed so that only the import below can bring "v" back.
    node->remove(L"k");
    node->flush();
    chooseFactory(L"krel_std.FilePreferencesFactory");
    Preferences::importPreferences(path("node.xml"));
    EXPECT_EQ(L"v", node->get(L"k", L"def"));
    EXPECT_FALSE(std::filesystem::exists(prefsDir / "system" / nodeName));
}
