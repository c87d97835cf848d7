// A shared object that carries a version record with every field, for the version tests.
// NOLINTNEXTLINE(readability-identifier-naming): an exported C symbol, named in the C style.
extern "C" int krel_versioned_module_marker() {
    return 1;
}
