#include "Log/LogMasking.h"

#include "Common/Unicode.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace bravik::LogMasking {
namespace {

using Range = std::pair<std::size_t, std::size_t>; // [first, second)

// A secret with the number of registrations that hold it.
struct Registered {
    std::string value;
    int holders = 0;
};

std::mutex secretsMutex;
std::vector<Registered> secrets;

// A secret this short could be part of any word: it is masked only where it is a word of its
// own.
constexpr std::size_t shortSecretCharacters = 8;

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isLetterOrDigitAt(std::string_view text, std::size_t offset) {
    return offset < text.size() &&
           ostrel::unicode::isAlphanumeric(ostrel::unicode::decodeCodePoint(text, offset));
}

// Whether [start, stop) stands between characters that are not letters or digits.
bool standsAlone(std::string_view text, std::size_t start, std::size_t stop) {
    std::size_t before = start;
    while (before > 0 && start - before < 4) {
        --before;
        if ((static_cast<unsigned char>(text[before]) & 0xC0) != 0x80) {
            break;
        }
    }
    return (start == 0 || !isLetterOrDigitAt(text, before)) && !isLetterOrDigitAt(text, stop);
}

std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return lower;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

enum class ValueEnd { blank, lineEnd };

// Every value that follows one of the names, the blanks after the name skipped.
void maskValuesAfter(std::string_view text, const std::string& lowerText, std::string_view name,
                     ValueEnd end, std::vector<Range>& ranges) {
    for (auto at = lowerText.find(name); at != std::string::npos;
         at = lowerText.find(name, at + 1)) {
        std::size_t start = at + name.size();
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
            ++start;
        }
        // A quoted value ends at its closing quote.
        const bool quoted = start < text.size() && isQuote(text[start]);
        const char quote = quoted ? text[start++] : '\0';
        std::size_t stop = start;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n' &&
               (quoted
                    ? text[stop] != quote
                    : !isQuote(text[stop]) && (end == ValueEnd::lineEnd || !isBlank(text[stop])))) {
            ++stop;
        }
        if (stop > start) {
            ranges.emplace_back(start, stop);
        }
    }
}

void maskURLUserInfo(std::string_view text, std::vector<Range>& ranges) {
    for (auto at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 1)) {
        const std::size_t start = at + 3;
        std::size_t stop = start;
        std::size_t lastAt = std::string_view::npos;
        while (stop < text.size() && !isBlank(text[stop]) && !isQuote(text[stop]) &&
               std::string_view("/?#<>").find(text[stop]) == std::string_view::npos) {
            if (text[stop] == '@') {
                lastAt = stop;
            }
            ++stop;
        }
        if (lastAt != std::string_view::npos && lastAt > start) {
            ranges.emplace_back(start, lastAt);
        }
    }
}

void maskSecrets(std::string_view text, std::vector<Range>& ranges) {
    const std::lock_guard lock(secretsMutex);
    for (const Registered& secret : secrets) {
        const bool wordOnly = characterCount(secret.value) < shortSecretCharacters;
        for (auto at = text.find(secret.value); at != std::string_view::npos;
             at = text.find(secret.value, at + 1)) {
            if (!wordOnly || standsAlone(text, at, at + secret.value.size())) {
                ranges.emplace_back(at, at + secret.value.size());
            }
        }
    }
}

// The text with each range replaced by the mask; overlapping and touching ranges become one.
std::string withRangesMasked(std::string_view text, std::vector<Range> ranges) {
    if (ranges.empty()) {
        return std::string(text);
    }
    std::sort(ranges.begin(), ranges.end());
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t index = 0; index < ranges.size();) {
        auto [start, stop] = ranges[index];
        for (++index; index < ranges.size() && ranges[index].first <= stop; ++index) {
            stop = std::max(stop, ranges[index].second);
        }
        result.append(text.substr(copied, start - copied));
        result.append(mask);
        copied = stop;
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace

std::string masked(std::string_view text) {
    const std::string lowerText = asciiLowercase(text);
    std::vector<Range> ranges;
    maskValuesAfter(text, lowerText, "bearer ", ValueEnd::blank, ranges);
    maskValuesAfter(text, lowerText, "bravik_admin_token=", ValueEnd::blank, ranges);
    maskValuesAfter(text, lowerText, "authorization:", ValueEnd::lineEnd, ranges);
    maskValuesAfter(text, lowerText, "x-api-key:", ValueEnd::lineEnd, ranges);
    maskURLUserInfo(text, ranges);
    maskSecrets(text, ranges);
    return withRangesMasked(text, std::move(ranges));
}

std::string withURLUserInfoMasked(std::string_view text) {
    std::vector<Range> ranges;
    maskURLUserInfo(text, ranges);
    return withRangesMasked(text, std::move(ranges));
}

void registerSecret(std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    const std::lock_guard lock(secretsMutex);
    const auto found = std::find_if(secrets.begin(), secrets.end(),
                                    [&](const Registered& each) { return each.value == secret; });
    if (found != secrets.end()) {
        ++found->holders;
    } else {
        secrets.push_back({std::string(secret), 1});
    }
}

void unregisterSecret(std::string_view secret) {
    const std::lock_guard lock(secretsMutex);
    const auto found = std::find_if(secrets.begin(), secrets.end(),
                                    [&](const Registered& each) { return each.value == secret; });
    if (found != secrets.end() && --found->holders == 0) {
        secrets.erase(found);
    }
}

} // namespace bravik::LogMasking
