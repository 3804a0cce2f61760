#pragma once
// Finding text on stored pages: the scan the preview's search and
// `brevia search` share.

#include <cstdint>
#include <string>
#include <vector>

// True when one text record of the page picture holds `text` (whole
// characters, upper-cased on both sides unless matchCase). Texts drawn in
// several records are not found across them; an empty text matches nothing.
// A scan started while another runs (from a pumped message) waits for it.
bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase);
