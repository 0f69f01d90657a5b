// Loading a library on first use: a symbol bound and called, and the errors for
// a missing library, a missing symbol and a name that is a path.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(SharedLibrary, BindsAndCallsAFunctionOfALoadedLibrary) {
    auto zlib = SharedLibrary::load("libz.so.1");
    ASSERT_TRUE(zlib.ok()) << zlib.error();
    const char *(*version)() = nullptr;
    ASSERT_TRUE(zlib->bind(version, "zlibVersion").ok());
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");

    void (*missing)() = nullptr;
    auto absent = zlib->bind(missing, "no_such_function_here");
    EXPECT_EQ(absent.kind(), ErrorKind::not_found);
    EXPECT_NE(absent.error().find("no_such_function_here"), std::string::npos) << absent.error();
    EXPECT_EQ(missing, nullptr);
}

TEST(SharedLibrary, RefusesMissingLibrariesAndPaths) {
    struct Case {
        const char *name;
        ErrorKind kind;
    };
    for (const Case &c : {Case{"libcorvid-not-installed.so.7", ErrorKind::not_found},
                          Case{"./libz.so.1", ErrorKind::invalid_input},
                          Case{"/usr/lib/x86_64-linux-gnu/libz.so.1", ErrorKind::invalid_input},
                          Case{"", ErrorKind::invalid_input}}) {
        auto lib = SharedLibrary::load(c.name);
        ASSERT_FALSE(lib.ok()) << c.name;
        EXPECT_EQ(lib.kind(), c.kind) << c.name;
        if (*c.name) {
            EXPECT_NE(lib.error().find(c.name), std::string::npos) << lib.error();
        }
    }
}

}  // namespace
}  // namespace corvid
