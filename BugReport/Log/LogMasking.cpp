#include "Log/LogMasking.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace bravik::LogMasking {
namespace {

using Range = std::pair<std::size_t, std::size_t>; // [first, second)

std::mutex secretsMutex;
std::vector<std::string> secrets;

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
    for (const std::string& secret : secrets) {
        for (auto at = text.find(secret); at != std::string_view::npos;
             at = text.find(secret, at + 1)) {
            ranges.emplace_back(at, at + secret.size());
        }
    }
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
    if (ranges.empty()) {
        return std::string(text);
    }

    // Overlapping and touching ranges become one mask.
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

void registerSecret(std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    const std::lock_guard lock(secretsMutex);
    if (std::find(secrets.begin(), secrets.end(), secret) == secrets.end()) {
        secrets.emplace_back(secret);
    }
}

} // namespace bravik::LogMasking
