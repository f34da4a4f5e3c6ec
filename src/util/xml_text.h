// Text for XML 1.0 documents: character data and attribute values in double quotes.
//
// Why it is built this way. User text (labels, titles, alternative descriptions) may hold any
// character, but XML 1.0 forbids most C0 controls, U+FFFE and U+FFFF outright, not even as
// character references, and a conforming parser rejects the whole document at the first one.
// A document that no reader opens is worse than one with a visible substitute, so each such
// character, and each stretch of bytes that is not well-formed UTF-8, becomes U+FFFD. The four
// markup characters & < > " become entities, so no text can end an element, an attribute or a
// comment early, nor close a CDATA section ("]]>" loses its '>'). The apostrophe stays as it
// is: our attribute values are always written between double quotes.
#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// Appends `utf8` escaped as described above.
void append_xml_text(std::string& out, std::string_view utf8);

}  // namespace kestrine
