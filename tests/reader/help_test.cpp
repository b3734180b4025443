// The help screen's table is the one list of keys: the README's and the
// manual's key tables name the same keys in the same order, and the screen
// shows them all without scrolling, on the smallest screen as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/help.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

std::string sourceFile(const std::string& name) {
    std::ifstream in(std::string(NOVU_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> helpKeys() {
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < kKeyHelpCount; ++k) keys.push_back(kKeyHelp[k].keys);
    return keys;
}

// The first cells of the README's "| Key | In the reader |" table.
std::vector<std::string> readmeKeys() {
    std::istringstream lines(sourceFile("README.md"));
    std::vector<std::string> keys;
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| Key | In the reader |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.rfind("| ", 0) != 0) break;
        std::string cell = line.substr(2, line.find(" |", 2) - 2);
        cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
        keys.push_back(cell);
    }
    return keys;
}

// The rows of the manual's table under ".SS Reader": "KEYS@T{".
std::vector<std::string> manualKeys() {
    std::istringstream lines(sourceFile("doc/novu.1"));
    std::vector<std::string> keys;
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".SS Reader") inSection = true;
        if (!inSection) continue;
        if (line == ".TE") break;
        const std::string mark = "@T{";
        if (line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
            keys.push_back(line.substr(0, line.size() - mark.size()));
        }
    }
    return keys;
}

TEST(Help, TheReadmeAndTheManualListTheHelpScreensKeys) {
    EXPECT_EQ(readmeKeys(), helpKeys());
    EXPECT_EQ(manualKeys(), helpKeys());
}

TEST(Help, TheScreenShowsEveryKeyWithinTheRowsAndColumns) {
    for (uint16_t rows : {20, 25, 60}) {
        ScratchWorkingDir dir;
        OpenReader o(testConfig(rows, 8), 8);
        std::string screen = helpScreen(o.reader);
        EXPECT_LE(std::count(screen.begin(), screen.end(), '\n'), rows - 1) << rows;
        for (std::size_t k = 0; k < kKeyHelpCount; ++k) {
            EXPECT_NE(screen.find(kKeyHelp[k].keys), std::string::npos) << kKeyHelp[k].keys;
            EXPECT_NE(screen.find(kKeyHelp[k].what), std::string::npos) << kKeyHelp[k].what;
        }
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);) {
            // Columns: the bytes less the colour and cursor sequences.
            std::string plain;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\x1b') {
                    while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
                    continue;
                }
                plain += line[i];
            }
            EXPECT_LE(plain.size(), 79u) << plain;
        }
    }
}

}  // namespace
}  // namespace novu::test
