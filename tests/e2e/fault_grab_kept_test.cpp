// The grab file is deleted at "Keep grab-file: N" only when it is the very
// file read, and never when it holds records the list could not reach.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "fault_support.h"

namespace novu::fault {
namespace {

struct ChangeCase {
    const char* name;
    std::function<void(const Scratch&)> change;  // done while NOVU shows the first screen
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class FaultGrabChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FaultGrabChanged, IsKeptAtN) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session novu(s.path(), {"PKT"}, {});
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    GetParam().change(s);
    const std::string now = s.read("PKT.hg");

    novu.send("q\rN\r");
    Ending end = novu.finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    ASSERT_TRUE(s.exists("PKT.hg"));
    EXPECT_EQ(s.read("PKT.hg"), now);
    EXPECT_NE(end.out.find("Thank you for using NOVU!\n\nPKT.hg changed while it was read; it was kept.\n"),
              std::string::npos)
        << end.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultGrabChanged,
    ::testing::Values(
        // The next packet arrives under the same name.
        ChangeCase{"Replaced",
                   [](const Scratch& s) {
                       makeGrab(s.path(), "NEXT", packetDescription(4, 2));
                       ASSERT_EQ(::rename(s.file("NEXT.hg").c_str(), s.file("PKT.hg").c_str()), 0);
                   }},
        // The host appends to the file NOVU has open.
        ChangeCase{"Grown",
                   [](const Scratch& s) {
                       std::ofstream out(s.file("PKT.hg"), std::ios::binary | std::ios::app);
                       out << std::string(142, '\0');
                   }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// 65,536 records: the list holds 65,535; N keeps the file and says why.
TEST(FaultGrabUnlisted, MoreRecordsThanTheListHoldsAreKept) {
    Scratch s;
    writeConfig(s.path());
    Ending made = runWithKeys(s.path(), {"generate", "65536", s.file("PKT.hg"), "--lines", "1-2", "--unlisted", "0"},
                              "", {}, GRABTOOL_EXE);
    ASSERT_TRUE(made.exited && made.status == 0) << made.out;
    const std::string before = s.read("PKT.hg");

    Ending end = runWithKeys(s.path(), {"PKT"}, "q\rN\r");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find("00001/65535"), std::string::npos) << "65,535 positions listed";
    EXPECT_NE(end.out.find("PKT.hg holds messages that could not be listed; it was kept.\n"), std::string::npos);
    EXPECT_EQ(s.read("PKT.hg"), before);
}

}  // namespace
}  // namespace novu::fault
