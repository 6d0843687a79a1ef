#pragma once

#include "Backend/JSONValue.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Reads the fields of one object of a backend answer parsed by simdjson, for records that
// are well-formed: it accepts exactly what WireObjectReader accepts and gives the same
// values, and refuses (WireFastReader::Refused) whatever it does not take for sure, so that
// the answer is read again by WireObjectReader, which names the fault. Of two fields with
// one key the later counts, as in nlohmann's objects.
class WireFastReader {
public:
    struct Refused {};

    explicit WireFastReader(simdjson::dom::element json);

    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    Uuid uuid(std::string_view key) const;
    std::optional<Uuid> optionalUuid(std::string_view key) const;
    TimePoint date(std::string_view key) const;
    std::optional<std::string> optionalURL(std::string_view key) const;
    JSONValue jsonValueAllowingNull(std::string_view key) const;
    std::optional<JSONValue> optionalJSONValue(std::string_view key) const;

    template <typename Record> Record record(std::string_view key) const {
        return Record::read(WireFastReader(required(key)));
    }

    template <typename Record> std::vector<Record> list(std::string_view key) const {
        simdjson::dom::array array;
        if (required(key).get_array().get(array) != simdjson::SUCCESS) {
            throw Refused{};
        }
        std::vector<Record> records;
        records.reserve(array.size());
        for (const simdjson::dom::element element : array) {
            records.push_back(Record::read(WireFastReader(element)));
        }
        return records;
    }

private:
    // The value of the key, or nothing when the object lacks it.
    std::optional<simdjson::dom::element> find(std::string_view key) const;
    // The present, non-null value of the key.
    simdjson::dom::element required(std::string_view key) const;
    // The value of the key, or nothing when it is absent or JSON null.
    std::optional<simdjson::dom::element> optional(std::string_view key) const;

    struct Field {
        std::uint32_t tag; // length and first and last byte of the key: most keys differ here
        std::string_view key;
        simdjson::dom::element value;
    };
    std::vector<Field> fields_;
};

// The process's one parser, kept and reused, handed out with its lock held for the whole
// decoding; it refuses answers nested deeper than nlohmann's parse allows. A parser keeps
// about fifteen times the largest answer it has read (megabytes for a page of bugs): with one
// per worker thread, each worker that had read a page kept that much, more of them the longer
// the program ran.
struct SharedParser {
    std::unique_lock<std::mutex> lock;
    simdjson::dom::parser* parser; // nothing when it could not get its memory
};
SharedParser sharedParser();

// Parses a whole answer with simdjson and reads it as the record T, or gives nothing when
// simdjson or the reader refuses it.
template <typename T> std::optional<T> decodeFast(std::string_view body) {
    const SharedParser shared = sharedParser();
    simdjson::dom::parser* parser = shared.parser;
    simdjson::dom::element root;
    if (body.empty() || !parser ||
        parser->parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    try {
        return T::read(WireFastReader(root));
    } catch (const WireFastReader::Refused&) {
        return std::nullopt;
    }
}

} // namespace ostrel
