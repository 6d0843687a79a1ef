#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A 128-bit identifier. Its text form is the canonical 36-character form with
// upper-case hexadecimal digits, which is how every identifier is stored.
class Uuid {
public:
    using Bytes = std::array<unsigned char, 16>;

    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid random();
    // Accepts the canonical 8-4-4-4-12 form with hexadecimal digits in either case.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

} // namespace ostrel

template <> struct std::hash<ostrel::Uuid> {
    std::size_t operator()(const ostrel::Uuid& uuid) const noexcept;
};
