// A reply's binding: written and read back, damaged ones refused, and one
// left behind by a removed reply never taken for a new reply's.
#include "qwk/reply_binding.h"

#include <gtest/gtest.h>

#include "packet/reply_packet.h"
#include "qwk/qwk_error.h"
#include "support/scratch_dir.h"

namespace novu::test {
namespace {

TEST(ReplyBinding, ReadBackAsWrittenForItsOwnReplyOnly) {
    qwk::ReplyBinding b;
    b.board = "GENBBS";
    b.fingerprint = "0123456789abcdef";
    b.packetFile = "GEN BBS.QWK";
    b.grabName = "GENBBS.old";
    b.conference = 7;
    b.conferenceName = "Programming Talk";
    b.parent = qwk::ReplyParent{123456, 7, true, "<123456.7@GENBBS>"};
    b.utf8 = true;
    b.exported = qwk::ReplyExport{1766222400, "out dir/GENBBS.REP"};
    unsigned char header[kReplyHeaderSize];
    encodeReplyHeader({"PROGRAMMING", "Re: Hello", "ANNA", "SAMPLE USER", 106, 0, 1}, header);
    b.headerCheck = qwk::headerCheckOf(header);

    const std::string text = qwk::formatBinding(b);
    EXPECT_EQ(text, "novu-binding 1\nboard GENBBS\npacket 0123456789abcdef GEN BBS.QWK\ngrab GENBBS.old\nheader " +
                        b.headerCheck + "\nconference 7 Programming Talk\nparent 123456 7 1\n"
                                        "parent-id <123456.7@GENBBS>\nutf8 1\nexported 1766222400 out dir/GENBBS.REP\n");
    qwk::ReplyBinding back = qwk::parseBinding(text + "later 1\n", "x");  // a later version's line: passed over
    EXPECT_EQ(qwk::formatBinding(back), text);
    // One of an earlier version: no ID, the code page.
    back = qwk::parseBinding("novu-binding 1\nboard GENBBS\nconference 7 X\nparent 5 7 0\n", "x");
    EXPECT_EQ(back.parent->messageId, "");
    EXPECT_FALSE(back.utf8);

    for (const std::string bad : {"", "novu-binding 2\nboard X\nconference 1 X\n", "novu-binding 1\nconference 1 X\n",
                                  "novu-binding 1\nboard X\n", "novu-binding 1\nboard X\nconference x X\n",
                                  "novu-binding 1\nboard X\nconference 1 X\nparent 1 2\n"}) {
        EXPECT_THROW(qwk::parseBinding(bad, "x"), qwk::QwkError) << bad;
    }

    // Recount mode changes the line count only: the binding holds. Another
    // reply under the same name is not the one bound.
    ScratchWorkingDir dir;
    ASSERT_TRUE(qwk::writeBinding("GEN1.bind", b));
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    EXPECT_TRUE(qwk::readBinding("GEN1.bind", bytes).has_value());
    bytes[128] = 9;
    EXPECT_TRUE(qwk::readBinding("GEN1.bind", bytes).has_value());
    bytes[32] = 'X';
    EXPECT_FALSE(qwk::readBinding("GEN1.bind", bytes).has_value());
    EXPECT_EQ(qwk::bindingNameFor("GEN12.zid"), "GEN12.bind");
}

}  // namespace
}  // namespace novu::test
