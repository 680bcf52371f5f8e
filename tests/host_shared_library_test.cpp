// host_shared_library_test.cpp -- libraries opened at their first use: found, missing, or missing a function
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/shared_library.h"

namespace {

// Loads the C library through host::SharedLibrary under several lists of names and checks both
// outcomes: success resolves the functions once, failure gives a reason that stays the same. The
// resolver lambdas capture nothing, so they store the function pointers in the global calls and
// count in a static variable. The C library serves because its strlen can be called to prove that
// the pointer is real.
struct Calls {
    decltype(&::strlen) length = nullptr;
    decltype(&::strlen) missing = nullptr;
};
Calls calls;

TEST(SharedLibrary, LoadsOnceAndFillsItsFunctions) {
    static int resolves = 0;
    static host::SharedLibrary libc("the C library", {"libvelmora-absent.so.1", "libc.so.6"}, [](host::SharedLibrary& lib) {
        ++resolves;
        lib.Get(calls.length, "strlen");
    });
    // Constructing the object opens nothing; the first Load does.
    EXPECT_FALSE(libc.Loaded());
    std::string why;
    ASSERT_TRUE(libc.Load(why)) << why;   // the second name, when the first does not open
    EXPECT_TRUE(libc.Load(why));
    EXPECT_TRUE(libc.Loaded());
    // The second Load returned true without running the resolver again.
    EXPECT_EQ(resolves, 1);
    ASSERT_NE(calls.length, nullptr);
    EXPECT_EQ(calls.length("velmora"), 7u);
}

TEST(SharedLibrary, SaysWhyItCannotBeLoaded) {
    static host::SharedLibrary absent("libabsent", {"libvelmora-absent.so.1", "libvelmora-absent.so"},
                                      [](host::SharedLibrary&) { ADD_FAILURE() << "resolved a library that is not there"; });
    // The library itself opens, but one missing function is enough to make the whole load fail.
    static host::SharedLibrary lacking("the C library", {"libc.so.6"}, [](host::SharedLibrary& lib) {
        lib.Get(calls.length, "strlen");
        lib.Get(calls.missing, "velmora_no_such_function");
    });
    const struct {
        host::SharedLibrary* library;
        const char* reason_begins;
        const char* reason_holds;
    } cases[] = {
        {&absent, "libabsent cannot be loaded (", "libvelmora-absent.so.1"},   // the first name's error
        {&lacking, "the C library cannot be loaded (", "velmora_no_such_function is missing from libc.so.6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason_begins);
        for (int attempt = 0; attempt < 2; ++attempt) {   // the same answer each time, without trying again
            std::string why;
            EXPECT_FALSE(c.library->Load(why));
            EXPECT_FALSE(c.library->Loaded());
            // rfind from position 0 matches only at the start of the text.
            EXPECT_EQ(why.rfind(c.reason_begins, 0), 0u) << why;
            EXPECT_NE(why.find(c.reason_holds), std::string::npos) << why;
        }
    }
}

}  // namespace
