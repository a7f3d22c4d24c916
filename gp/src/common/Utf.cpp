/*
 * Converts between UTF-8 and wide strings with Boost.Locale's utf_to_utf.
 */
#include "gp/src/common/Utf.h"

#include <boost/locale/encoding_utf.hpp>

namespace GP {

using boost::locale::conv::skip;
using boost::locale::conv::utf_to_utf;

std::string toUtf8(std::wstring_view text) {
    // skip drops invalid sequences instead of throwing, so bad input gives shorter output.
    return utf_to_utf<char>(text.data(), text.data() + text.size(), skip);
}

std::wstring toWide(std::string_view text) {
    return utf_to_utf<wchar_t>(text.data(), text.data() + text.size(), skip);
}

} // namespace GP
