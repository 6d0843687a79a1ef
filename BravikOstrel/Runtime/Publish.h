#pragma once

#include <utility>

namespace ostrel {

// The setter of a published value: stores the value and emits the object's signal when it
// differs from the stored one (so that a view bound both ways does not loop). Whether it did.
template <typename Object, typename T, typename Value>
bool publish(Object& object, T& field, Value&& value, void (Object::*changed)()) {
    if (field == value) {
        return false;
    }
    field = std::forward<Value>(value);
    (object.*changed)();
    return true;
}

} // namespace ostrel
