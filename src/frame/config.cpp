/*
 * Reads five values in a fixed order from the configuration file: user name, editor command,
 * screen rows, subject lines and quote prefix. The values are first gathered as text in slots,
 * then parsed and checked, and the first fault found ends the reading with a StartupFault carrying
 * its own status.
 */
#include "frame/config.h"

#include <cstring>

#include "frame/startup_fault.h"
#include "frame/strings.h"
#include "frame/text_file.h"

namespace novu {

namespace {

constexpr int kValueCount = 5;
constexpr std::size_t kSlotSize = 128;
constexpr std::size_t kFieldNameLength = 30;

}  // namespace

Config readConfig(const std::string& path) {
    TextReader reader(path);
    if (!reader.isOpen()) {
        throw StartupFault(2, "\nNOVU.CFG not found!\n");
    }

    char slots[kValueCount][kSlotSize] = {};
    std::string piece;
    for (int k = 0; k < kValueCount; ++k) {
        for (;;) {
            if (!reader.readPiece(piece)) {
                reader.close();
                throw StartupFault(3, "\nInvalid NOVU.CFG file!\n");
            }
            if (!piece.empty()) {
                piece.pop_back();
            }
            // Empty lines and those starting with ';' do not use up a slot, so they may stand
            // between the values.
            if (!piece.empty() && piece[0] != ';') {
                break;
            }
        }
        std::memcpy(slots[k], piece.data(), piece.size());
        slots[k][piece.size()] = '\0';
        if (k != 1) {  // the editor's path keeps its case
            upcase(slots[k]);
        }
    }
    reader.close();

    Config config;
    int32_t screen = parseNumber(slots[2]);
    // Zero passes as kTerminalRows; otherwise 20..200 is required, which also means the mask below
    // cuts nothing off.
    if (screen != kTerminalRows && (screen < 20 || screen > 200)) {
        throw StartupFault(4, "\nInvalid screen length!\n");
    }
    config.screenRows = static_cast<uint16_t>(screen & 0xFF);

    int32_t list = parseNumber(slots[3]);
    if (list < 3 || list > 20) {
        throw StartupFault(5, "\nInvalid subject line value!\n");
    }

    char* quote = slots[4];
    // The quotes are removed only if a second one follows the opening one, so a lone leading quote
    // stays part of the prefix. They let a prefix end in a space.
    if (quote[0] == '"' && strPos("\"", quote + 1) != 0) {
        strDelete(quote, 1, 1);
        strDelete(quote, textLength(quote), 1);
    }
    config.listRows = static_cast<uint16_t>(parseNumber(slots[3]) & 0xFF);

    config.userName = slots[0];
    config.editorCommand = slots[1];
    config.quotePrefix = quote;

    if (config.userName.size() > kFieldNameLength) {
        throw StartupFault(6, "\nUser name longer than 30 characters!\n");
    }
    // With 16 subject lines at least 21 rows are needed, so 20 rows fail. The check is left out
    // for kTerminalRows, where the height is not a fixed number.
    if (config.screenRows != kTerminalRows && config.screenRows < config.listRows + 5) {
        throw StartupFault(7, "\nScreen length too small for the subject lines!\n");
    }
    return config;
}

}  // namespace novu
