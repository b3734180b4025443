#include "term/charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "frame/codepage.h"

namespace novu {

bool localeIsUtf8() {
    // A locale object of its own, so that the rest of the program keeps the
    // "C" locale (character classes, number formats) it was written for.
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) {
        return false;  // the named locale is not installed: "C"
    }
    const char* codeset = nl_langinfo_l(CODESET, user);
    bool utf8 = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(user);
    return utf8;
}

void appendForScreen(std::string& out, std::string_view bytes, bool utf8) {
    if (utf8) {
        appendCp437AsUtf8(out, bytes);
    } else {
        out.append(bytes);
    }
}

}  // namespace novu
