// A test whose registry lives in the test's own temporary directory.
#pragma once

#include <cstdlib>

#include "platform/WinReg.h"
#include "platform/registry/WinRegForTesting.h"
#include "support/TempDirectory.h"

// KREL_REGISTRY_DIR names the test's directory, and the store is opened anew there before the
// test and again after it, so that no test sees another's hives.
class PrivateRegistryTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        setenv("KREL_REGISTRY_DIR", root.c_str(), 1);
        krel_platform::reopenRegistryStoreForTesting();
    }

    void TearDown() override {
        krel_platform::reopenRegistryStoreForTesting();
        TempDirectoryTest::TearDown();
    }
};
