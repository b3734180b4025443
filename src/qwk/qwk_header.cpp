/*
 * Translates between the 128-byte header block and QwkHeader in both directions, using the field
 * readers and writers of qwk_fields. Decoding keeps unreadable numbers as states and an unreadable
 * date as an empty optional, leaving the judgement to the caller. Encoding works out the block
 * count from the text itself, then appends header and text together.
 */
#include "qwk/qwk_header.h"

#include <cstring>

#include "frame/format.h"
#include "packet/byte_fields.h"

namespace novu::qwk {

QwkHeader decodeQwkHeader(const unsigned char* block) {
    QwkHeader h;
    h.status = block[kStatusAt];
    h.number = fieldNumber(block, kNumberAt, kNumberSize);
    h.date = parseHeaderDate(std::string_view(reinterpret_cast<const char*>(block + kDateAt), kDateSize),
                             std::string_view(reinterpret_cast<const char*>(block + kTimeAt), kTimeSize));
    h.to = fieldText(block, kToAt, kNameSize);
    h.from = fieldText(block, kFromAt, kNameSize);
    h.subject = fieldText(block, kSubjectAt, kNameSize);
    h.reference = fieldNumber(block, kReferenceAt, kReferenceSize);
    h.blocks = headerBlockCount(block);
    h.active = block[kActiveAt];
    h.conference = get16(block, kConferenceAt);
    // A blank high byte distorts the number: conference 5 reads as 0x2005, or 8197. The flag lets
    // the import fall back to the low byte.
    h.blankHigh = block[kConferenceAt + 1] == ' ';
    return h;
}

FieldNumber headerBlockCount(const unsigned char* block) { return fieldNumber(block, kBlocksAt, kBlocksSize); }

// The state must be Number, or the encoder would leave the field blank.
FieldNumber fieldValue(uint64_t value) {
    FieldNumber n;
    n.state = FieldNumber::Number;
    n.value = value;
    return n;
}

void appendQwkMessage(std::string& out, QwkHeader h, std::string text) {
    if (text.empty()) text += static_cast<char>(kLineEnd);  // at least one text block
    // Rounds up to whole blocks: 129 bytes need 2, and the count stored below is 3 with the
    // header. Any count the caller set is replaced.
    const std::size_t textBlocks = (text.size() + kBlockSize - 1) / kBlockSize;
    text.resize(textBlocks * kBlockSize, ' ');
    h.blocks = fieldValue(1 + textBlocks);
    auto number = [](const FieldNumber& n, bool zeroBlank) {
        return n.state != FieldNumber::Number || (zeroBlank && n.value == 0) ? std::string() : std::to_string(n.value);
    };
    unsigned char b[kBlockSize];
    // Fields not written below, such as the password, or the date when there is none, stay blank.
    std::memset(b, ' ', sizeof b);
    b[kStatusAt] = h.status;
    putField(b, kNumberAt, kNumberSize, number(h.number, false));
    if (h.date) {
        const QwkDate& d = *h.date;
        // The remainders keep each part to two digits, so the date fills its 8 bytes; 2024 is
        // written as 24, which parseHeaderDate reads as 2024.
        putField(b, kDateAt, kDateSize, strFormat("%02d-%02d-%02d", d.month % 100, d.day % 100, d.year % 100));
        putField(b, kTimeAt, kTimeSize, strFormat("%02d:%02d", d.hour % 100, d.minute % 100));
    }
    putField(b, kToAt, kNameSize, h.to);
    putField(b, kFromAt, kNameSize, h.from);
    putField(b, kSubjectAt, kNameSize, h.subject);
    putField(b, kReferenceAt, kReferenceSize, number(h.reference, true));
    putField(b, kBlocksAt, kBlocksSize, number(h.blocks, false));
    b[kActiveAt] = h.active;
    put16(b, kConferenceAt, h.conference);
    out.append(reinterpret_cast<const char*>(b), sizeof b);
    out += text;
}

}  // namespace novu::qwk
