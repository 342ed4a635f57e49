#pragma once
// Connection URLs as they may be shown: without a password, wherever libpq would take one from.
#include <string>
#include <vector>

namespace adec::store::pg {

// The URL with the password of its user-info part (postgresql://user:SECRET@host/...) and of any
// `password` query parameter replaced by "***". A text that does not parse as a URL is shown as
// "postgresql://***" so that nothing of it leaks.
std::string RedactUrl(const std::string& url);

// The password texts a URL holds (as written and percent-decoded), to scrub from any message
// that a library or the server composed.
std::vector<std::string> UrlSecrets(const std::string& url);

// Replaces every occurrence of each secret in text with "***".
std::string Scrub(std::string text, const std::vector<std::string>& secrets);

}  // namespace adec::store::pg
