#include "Common/Uuid.h"

#include <uuid/uuid.h>

namespace ostrel {

Uuid Uuid::random() {
    Bytes bytes;
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    char terminated[37];
    text.copy(terminated, 36);
    terminated[36] = '\0';
    Bytes bytes;
    if (uuid_parse(terminated, bytes.data()) != 0) {
        return std::nullopt;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    char text[37];
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, 36);
}

} // namespace ostrel

std::size_t std::hash<ostrel::Uuid>::operator()(const ostrel::Uuid& uuid) const noexcept {
    std::size_t value = 0;
    for (unsigned char byte : uuid.bytes()) {
        value = value * 131 + byte;
    }
    return value;
}
