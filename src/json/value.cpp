/*
 * Out-of-line accessors of Value: widening any number to double, and looking up an object member
 * by key.
 */
#include "json/value.hpp"

namespace vyk::json {

double Value::as_double() const {
  // Integers above 2^53 may lose precision here; a non-number kind makes std::get throw
  // std::bad_variant_access.
  if (auto u = std::get_if<std::uint64_t>(&storage_)) return static_cast<double>(*u);
  if (auto i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
  return std::get<double>(storage_);
}

const Value* Value::find(std::string_view key) const {
  auto object = std::get_if<Object>(&storage_);
  if (object == nullptr) return nullptr;
  // std::less<> lets the string_view key be looked up without building a std::string.
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

}  // namespace vyk::json
