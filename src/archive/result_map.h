// NAME.resultmap: what a grab file of search results keeps of where its
// messages came from, so that a reply can be sent to the board and message
// it answers. A text file of lines "keyword values":
//
//   novu-resultmap 1
//   query WORDS                          the search that made the file
//   grab HASH                            16 hexadecimal digits of the grab
//                                        file's bytes: the file it belongs to
//   board BBSID QWKE USER                a board among the results: its ID,
//                                        1 when its packets are QWKE, the
//                                        user its packets are for
//   packet FINGERPRINT NAME              a packet of a board's messages among
//                                        the results, and its file's name
//   conference GRAB BBSID QWK NAME       the file's conference GRAB holds the
//                                        board's conference QWK (its whole
//                                        name NAME); every other conference
//                                        of the board with GRAB 0, for new
//                                        messages (packet/board_conferences.h
//                                        writes and reads these lines)
//   utf8 BBSID                           the board sent UTF-8 (no line: it
//                                        did not); after the conference
//                                        lines (packet/board_conferences.h
//                                        writes and reads it too)
//   message GRAB NUMBER ORIGINAL P FINGERPRINT [ID]
//                                        per message of a board: the file's
//                                        conference and message number, the
//                                        board's message number, 1 when
//                                        private, the packet it came in, and
//                                        its Message-ID when the board gave
//                                        one
//
// Messages of grab files without a map have no lines. Names are code page
// 437 bytes as the board wrote them. Other keywords are for later versions
// and are passed over. Maps of earlier versions lack the utf8 lines and the
// IDs and read as of boards that sent neither; earlier versions pass over
// both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace novu::archive {

struct ResultBoard {
    std::string bbsId;
    bool qwke = false;
    std::string userName;
    bool utf8 = false;  // the board sent UTF-8
};

struct ResultPacket {
    std::string fingerprint;
    std::string name;
};

struct ResultConference {
    uint16_t grabNumber = 0;  // 0: no result stands in it
    std::string bbsId;
    uint16_t qwkNumber = 0;
    std::string name;
};

struct ResultMessage {
    uint16_t grabConference = 0;
    uint16_t grabNumber = 0;
    uint32_t qwkNumber = 0;
    bool isPrivate = false;
    std::string packet;     // the fingerprint of the packet it came in
    std::string messageId;  // the board's, "" for none
};

struct ResultMap {
    std::string query;
    std::string grabHash;
    std::vector<ResultBoard> boards;
    std::vector<ResultPacket> packets;
    std::vector<ResultConference> conferences;
    std::vector<ResultMessage> messages;
};

std::string formatResultMap(const ResultMap& map);

// Parses a map; an ArchiveError naming label and the line when it is not one.
ResultMap parseResultMap(std::string_view text, const std::string& label);

}  // namespace novu::archive
