#pragma once
// Whether a word the recogniser read looks like something people hide: the
// text finder keeps such words however unsure it was of them. A coarse
// look only; the private details themselves are matched elsewhere.
#include <string>

namespace detect {

// An e-mail address, a run of digits (a card, account or phone number), a
// key or token (a long string mixing letters and digits, or one of the
// well-known prefixes), an IP address.
bool LooksPrivate(const std::string& word);

}  // namespace detect
