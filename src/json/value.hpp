// A generic JSON value, for data the program passes through without a record
// of its own (command arguments, chat messages). Objects keep one member per
// key, ordered by the key's bytes, so writing them gives ascending byte order;
// a key read twice keeps its last value. Not thread-safe; a value is plain data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vyk::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}
  Value(bool b) : storage_(b) {}
  Value(std::uint64_t n) : storage_(n) {}
  Value(std::int64_t n) : storage_(n) {}
  Value(int n) : storage_(static_cast<std::int64_t>(n)) {}
  Value(double d) : storage_(d) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Object o) : storage_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  bool is_bool() const { return std::holds_alternative<bool>(storage_); }
  bool is_number() const { return is_integer() || std::holds_alternative<double>(storage_); }
  bool is_integer() const {
    return std::holds_alternative<std::uint64_t>(storage_) || std::holds_alternative<std::int64_t>(storage_);
  }
  bool is_string() const { return std::holds_alternative<std::string>(storage_); }
  bool is_array() const { return std::holds_alternative<Array>(storage_); }
  bool is_object() const { return std::holds_alternative<Object>(storage_); }

  // Typed access; the caller checks the kind first.
  bool as_bool() const { return std::get<bool>(storage_); }
  const std::string& as_string() const { return std::get<std::string>(storage_); }
  const Array& as_array() const { return std::get<Array>(storage_); }
  Array& as_array() { return std::get<Array>(storage_); }
  const Object& as_object() const { return std::get<Object>(storage_); }
  Object& as_object() { return std::get<Object>(storage_); }
  // Any number as a double.
  double as_double() const;

  // The member of an object, or nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

  const Storage& storage() const { return storage_; }
  bool operator==(const Value& other) const = default;

 private:
  Storage storage_;
};

}  // namespace vyk::json
