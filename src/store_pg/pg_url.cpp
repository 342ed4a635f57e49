#include "store_pg/pg_url.h"

#include <cctype>

namespace adec::store::pg {

namespace {

constexpr const char* kHidden = "***";

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct Parts {
    std::string scheme;     // "postgresql://"
    std::string userinfo;   // before '@' (may hold "user:password"), without the '@'
    bool hasUserinfo = false;
    std::string rest;       // host, path, before '?'
    std::string query;      // after '?', without it
    bool hasQuery = false;
};

bool Split(const std::string& url, Parts& p) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    p.scheme = url.substr(0, colon + 3);
    std::string tail = url.substr(colon + 3);
    size_t q = tail.find('?');
    std::string authorityAndPath = tail.substr(0, q);
    if (q != std::string::npos) {
        p.query = tail.substr(q + 1);
        p.hasQuery = true;
    }
    // The user-info ends at the last '@' before the path (a password may itself hold '@').
    size_t slash = authorityAndPath.find('/');
    std::string authority = authorityAndPath.substr(0, slash);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        p.userinfo = authority.substr(0, at);
        p.hasUserinfo = true;
        p.rest = authorityAndPath.substr(at + 1);
    } else {
        p.rest = authorityAndPath;
    }
    return true;
}

// Calls f(key, value) for each key=value item of a query; returns the items rebuilt by f's results.
template <typename F>
std::string MapQuery(const std::string& query, F&& f) {
    std::string out;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = item.find('=');
        std::string key = PercentDecode(item.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (!out.empty() || pos > 0) out += '&';
        out += f(item, key, value);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

}  // namespace

std::string RedactUrl(const std::string& url) {
    Parts p;
    if (!Split(url, p)) return "postgresql://***";
    std::string out = p.scheme;
    if (p.hasUserinfo) {
        size_t colon = p.userinfo.find(':');
        out += colon == std::string::npos ? p.userinfo : p.userinfo.substr(0, colon) + ":" + kHidden;
        out += '@';
    }
    out += p.rest;
    if (p.hasQuery) {
        out += '?';
        out += MapQuery(p.query, [](const std::string& item, const std::string& key, const std::string&) {
            return key == "password" ? std::string("password=") + kHidden : item;
        });
    }
    return out;
}

std::vector<std::string> UrlSecrets(const std::string& url) {
    std::vector<std::string> secrets;
    auto add = [&](const std::string& raw) {
        if (raw.empty()) return;
        secrets.push_back(raw);
        std::string decoded = PercentDecode(raw);
        if (decoded != raw && !decoded.empty()) secrets.push_back(decoded);
    };
    Parts p;
    if (!Split(url, p)) {
        // Nothing parses: the whole text may be a secret.
        add(url);
        return secrets;
    }
    if (p.hasUserinfo) {
        size_t colon = p.userinfo.find(':');
        if (colon != std::string::npos) add(p.userinfo.substr(colon + 1));
    }
    if (p.hasQuery) {
        MapQuery(p.query, [&](const std::string& item, const std::string& key, const std::string& value) {
            if (key == "password") add(value);
            return item;
        });
    }
    return secrets;
}

std::string Scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& s : secrets) {
        if (s.empty()) continue;
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
            text.replace(at, s.size(), kHidden);
    }
    return text;
}

}  // namespace adec::store::pg
