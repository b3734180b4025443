#include "reader/search.h"

#include <optional>

#include "packet/grab_search.h"
#include "packet/index_entry.h"
#include "reader/navigation.h"
#include "reader/questions.h"
#include "reader/refresh.h"
#include "term/line_editor.h"

namespace novu {

namespace {

// Typing stops where the prompt bar of 80 columns has room for the answer.
constexpr unsigned kLongestSearch = 60;

// A message that holds the text, at its list position.
struct Found {
    uint16_t position;
    TextHit hit;
};

// The list position of a hit in a pass that began at the record of position
// start (0 for a pass from the file's start), when the list reaches it.
std::optional<Found> listedAt(const Reader& r, const TextHit& hit, uint32_t start) {
    uint32_t position = start + hit.listedBefore;
    if (!hit.listed || position >= r.messageCount) {
        return std::nullopt;
    }
    return Found{static_cast<uint16_t>(position), hit};
}

// Where the selected message's record is; nothing on a row without one of
// its own (a filler, or past the index's end).
std::optional<uint64_t> selectedRecord(const Reader& r) {
    if (r.rows.lines.size() <= r.list.row || r.rows.lines[r.list.row] == kFillerLine) {
        return std::nullopt;
    }
    return r.rows.offsets[r.list.row];
}

// The next message after the selected one that holds the text, round to the
// first and on to the selected one itself.
std::optional<Found> findForward(const Reader& r, const std::string& text) {
    const std::optional<uint64_t> selected = selectedRecord(r);
    std::optional<Found> itself;
    if (selected) {
        TextFinder finder(r.files.grab, text, *selected);
        while (std::optional<TextHit> hit = finder.next()) {
            if (hit->offset == *selected) {
                itself = listedAt(r, *hit, r.current());
                continue;
            }
            if (hit->listed && r.current() + hit->listedBefore >= r.messageCount) {
                break;  // the list ends before it
            }
            if (std::optional<Found> found = listedAt(r, *hit, r.current())) {
                return found;
            }
        }
    }
    TextFinder finder(r.files.grab, text, 0, selected ? *selected : UINT64_MAX);
    while (std::optional<TextHit> hit = finder.next()) {
        if (hit->listed && hit->listedBefore >= r.messageCount) {
            break;
        }
        if (std::optional<Found> found = listedAt(r, *hit, 0)) {
            return found;
        }
    }
    return itself;
}

// The message before the selected one that holds the text, round to the
// last and on to the selected one itself: one pass from the file's start.
std::optional<Found> findBack(const Reader& r, const std::string& text) {
    const std::optional<uint64_t> selected = selectedRecord(r);
    std::optional<Found> before, after, itself;
    TextFinder finder(r.files.grab, text, 0);
    while (std::optional<TextHit> hit = finder.next()) {
        if (hit->listed && hit->listedBefore >= r.messageCount) {
            break;
        }
        std::optional<Found> found = listedAt(r, *hit, 0);
        if (!found) {
            continue;
        }
        if (selected && hit->offset == *selected) {
            itself = found;
        } else if (!selected || hit->offset < *selected) {
            before = found;
        } else {
            after = found;
        }
    }
    return before ? before : after ? after : itself;
}

void search(Reader& r, bool back) {
    std::optional<Found> found = back ? findBack(r, r.search) : findForward(r, r.search);
    if (!found) {
        tell(r, "Not found: " + r.search);
        return;
    }
    selectPosition(r, found->position);
    // The pane from the first line that holds the text: the header's first
    // line holds sender and recipient, and the subject line is near it.
    uint32_t top = found->hit.line < 0 ? 0
                                       : headerLineCount(found->hit.header) + static_cast<uint32_t>(found->hit.line);
    r.pane.top = static_cast<uint16_t>(top > UINT16_MAX ? UINT16_MAX : top);
}

bool askForText(Reader& r) {
    std::string answer;
    if (askQuestion(r, {"Search: ", "", kLongestSearch, false}, answer) != 1) {
        return false;
    }
    r.search = answer;
    return true;
}

}  // namespace

void searchCommand(Reader& r, uint8_t) {
    if (askForText(r)) {
        search(r, false);
    }
}

void searchAgain(Reader& r, uint8_t key) {
    if (r.search.empty() && !askForText(r)) {
        return;
    }
    search(r, key == 'N');
}

}  // namespace novu
