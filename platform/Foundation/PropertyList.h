/*
 * A value type for nested data: one variant holds a scalar, bytes, an array or a dictionary, and
 * the last two hold further values of the same type. Readers visit `value()` or ask for one kind
 * by pointer.
 */
#pragma once
// Property-list values: what a dictionary item of an item provider holds.

#include "Foundation/Data.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// Declared first because the containers name the class that in turn stores them. The map orders
// keys by unsigned byte value.
class PropertyList;
using PropertyListArray = std::vector<PropertyList>;
using PropertyListDictionary = std::map<std::string, PropertyList, std::less<>>;

class PropertyList {
  public:
    using Value = std::variant<std::string, std::int64_t, double, bool, Data, PropertyListArray,
                               PropertyListDictionary>;

    PropertyList(std::string text) : value_(std::move(text)) {}
    // Without this overload a string literal would convert to bool. `text` must not be null.
    PropertyList(const char* text) : value_(std::string(text)) {}
    PropertyList(std::int64_t number) : value_(number) {}
    PropertyList(double number) : value_(number) {}
    PropertyList(bool flag) : value_(flag) {}
    PropertyList(Data data) : value_(std::move(data)) {}
    PropertyList(PropertyListArray array) : value_(std::move(array)) {}
    PropertyList(PropertyListDictionary dictionary) : value_(std::move(dictionary)) {}

    const Value& value() const { return value_; }
    // The string, the dictionary: null when the value is of another kind.
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const PropertyListDictionary* dictionary() const {
        return std::get_if<PropertyListDictionary>(&value_);
    }

    // Kinds must match too: the integer 1 differs from the double 1.0.
    friend bool operator==(const PropertyList&, const PropertyList&) = default;

  private:
    Value value_;
};
