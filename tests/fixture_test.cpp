// fixture_test.cpp -- the fixtures that run a program fail a test whose body the program cut short
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc_fixture.h"
#include "show_fixture.h"

namespace {

// The trap: a card whose granularity the detection refuses ends the program
// with exit code 0 inside DetectVesa, so the checks after it never run.
TEST(Fixtures, AProgramEndingWithZeroBeforeTheBodyEndsFailsTheTest) {
    bool checked = false;
    EXPECT_NONFATAL_FAILURE(
        show_test::RunOn(show_test::Card("vbe-gran4"), [&] {
            DisplayInit();
            DetectVesa();
            checked = true;
        }),
        "before the test's body had run to its end");
    EXPECT_FALSE(checked);
    EXPECT_NONFATAL_FAILURE(pc_test::RunFresh([] { pc::Halt(0); }), "before the test's body had run to its end");
}

TEST(Fixtures, ABodyThatRunsToItsEndOrEndsWithItsOwnCodePasses) {
    bool checked = false;
    EXPECT_EQ(pc_test::RunFresh([&] { checked = true; }), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(pc_test::RunFresh([] { pc::Halt(7); }), 7);
    EXPECT_EQ(pc_test::RunFresh([] { pc::Halt(0); }, pc_test::Config(), pc_test::Ending::ProgramMayEnd), 0);
}

}  // namespace
