// Declaring a record once gives both its JSON writer and its reader.
//
//   struct UptimeState { std::uint64_t installed_at; ... };
//   template <> struct vyk::json::RecordTraits<UptimeState> {
//     static constexpr std::string_view name = "UptimeState";
//     static inline const auto fields = std::make_tuple(
//         field("installed_at", &UptimeState::installed_at),
//         field_or("services_completed", &UptimeState::services_completed));
//   };
//
// Writing: one object, every declared key in declaration order, an absent
// optional as null, a non-finite double as null.
// Reading: an object (keys exact; undeclared keys skipped; a declared key
// twice is "duplicate field `k`"; an absent required key is
// "missing field `k`"; an absent default field takes its default, but null
// there is a type error; an absent or null std::optional field is empty) or an
// array of the values in declaration order (only default fields may be left
// off the end; "invalid length {n}, expected struct {Name} with {count}
// elements"). Other kinds: "invalid type: {found}, expected struct {Name}".
// `from_json`, `from_value` and `parse` return a `Result<T, ReadError>`: the
// value, or the error with its text ("{reason} at line {line} column
// {column}") and its reason alone.
//
// Value types: bool, std::uint32_t, std::uint64_t, std::int32_t, std::int64_t,
// double, std::string, std::optional<T>, std::vector<T>, json::Value, other
// records, enums with EnumTraits, and anything with a JsonType specialisation.
// All functions are thread-safe (they touch only their arguments).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "util/result.hpp"

namespace vyk::json {

template <class T>
struct RecordTraits;  // specialised per record

// For enums written as strings: a specialisation holds
//   static constexpr std::array<std::pair<T, std::string_view>, N> values = ...;
//   static constexpr std::string_view name = "GpuVendor";
template <class T>
struct EnumTraits;

template <class T, class = void>
struct JsonType;  // write(Writer&, const T&) and read(Reader&) -> T

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordTraits<T>::name)>> : std::true_type {};

template <class T, class = void>
struct is_enum_with_traits : std::false_type {};
template <class T>
struct is_enum_with_traits<T, std::void_t<decltype(EnumTraits<T>::values)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---- Field descriptors ----

template <class Owner, class Member>
struct Field {
  std::string_view key;
  Member Owner::*member;
  bool has_default = false;
  Member default_value{};
};

// A required field (for std::optional members: absent or null reads as empty,
// but the array form must still hold it).
template <class Owner, class Member>
Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, false, Member{}};
}

// A field with a default: absent (or left off the end of the array form)
// takes the value the member's initialiser gives a default-made record.
// One default-made record per type, which every default field copies from.
template <class Owner>
const Owner& default_record() {
  static const Owner record{};
  return record;
}

template <class Owner, class Member>
Field<Owner, Member> field_or(std::string_view key, Member Owner::*member) {
  return {key, member, true, default_record<Owner>().*member};
}

// ---- Scalar types ----

// The errors of the mapping. Their texts are built here, out of line, so each
// record's reader carries a call rather than its own copy of the building.
// Reads the next value only to name it: "invalid type: {found}, expected {what}".
[[noreturn]] void fail_invalid_type(Reader& reader, std::string_view expected);
// "invalid type: {number}, expected {what}" (a floating-point number for an integer).
[[noreturn]] void fail_number_type(Reader& reader, const Number& number, std::string_view expected);
// "invalid value: {number}, expected {what}" (out of the integer's range).
[[noreturn]] void fail_number_value(Reader& reader, const Number& number, std::string_view expected);
// "unknown variant `{text}`, expected one of `a`, `b`".
[[noreturn]] void fail_unknown_variant(Reader& reader, std::string_view text, const std::string_view* names,
                                       std::size_t count);
// "duplicate field `{key}`" and "missing field `{key}`".
[[noreturn]] void fail_duplicate_field(Reader& reader, std::string_view key);
[[noreturn]] void fail_missing_field(Reader& reader, std::string_view key);
// "invalid length {count}, expected struct {name} with {fields} element(s)".
[[noreturn]] void fail_invalid_length(Reader& reader, std::size_t count, std::string_view name, std::size_t fields);
// "invalid type: {found}, expected struct {name}".
[[noreturn]] void fail_not_a_struct(Reader& reader, std::string_view name);

inline bool starts_number(char c) {
  return c == '-' || (c >= '0' && c <= '9');
}

template <>
struct JsonType<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static bool read(Reader& r) {
    char c = r.peek();
    if (c != 't' && c != 'f') fail_invalid_type(r, "a boolean");
    return r.read_bool();
  }
};

template <class Int>
struct JsonType<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static constexpr std::string_view type_name() {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
    if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
    if constexpr (std::is_same_v<Int, std::int8_t>) return "i8";
    if constexpr (std::is_same_v<Int, std::int16_t>) return "i16";
    if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
    return "i64";
  }
  static void write(Writer& w, Int v) {
    if constexpr (std::is_signed_v<Int>) {
      w.signed_integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
  static Int read(Reader& r) {
    if (!starts_number(r.peek())) fail_invalid_type(r, type_name());
    Number n = r.read_number();
    if (n.kind == Number::Kind::floating) fail_number_type(r, n, type_name());
    if (n.kind == Number::Kind::unsigned_integer) {
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n.u);
    } else if constexpr (std::is_signed_v<Int>) {
      if (n.i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return static_cast<Int>(n.i);
    }
    fail_number_value(r, n, type_name());
  }
};

template <>
struct JsonType<double> {
  static void write(Writer& w, double v) { w.f64(v); }
  static double read(Reader& r) {
    if (!starts_number(r.peek())) fail_invalid_type(r, "f64");
    Number n = r.read_number();
    switch (n.kind) {
      case Number::Kind::unsigned_integer: return static_cast<double>(n.u);
      case Number::Kind::signed_integer: return static_cast<double>(n.i);
      case Number::Kind::floating: break;
    }
    return n.d;
  }
};

template <>
struct JsonType<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::string read(Reader& r) {
    if (r.peek() != '"') fail_invalid_type(r, "a string");
    std::string out;
    r.read_string(out);
    return out;
  }
};

template <>
struct JsonType<Value> {
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value read(Reader& r) { return r.read_value(); }
};

template <class T>
struct JsonType<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      JsonType<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static std::optional<T> read(Reader& r) {
    if (r.peek() == 'n') {
      r.read_null();
      return std::nullopt;
    }
    return JsonType<T>::read(r);
  }
};

template <class T>
struct JsonType<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& element : v) JsonType<T>::write(w, element);
    w.end_array();
  }
  static std::vector<T> read(Reader& r) {
    if (r.peek() != '[') fail_invalid_type(r, "a sequence");
    std::vector<T> out;
    r.begin_array();
    while (r.next_element()) out.push_back(JsonType<T>::read(r));
    return out;
  }
};

template <class E>
struct JsonType<E, std::enable_if_t<is_enum_with_traits<E>::value>> {
  static void write(Writer& w, E v) {
    for (const auto& [value, text] : EnumTraits<E>::values) {
      if (value == v) {
        w.string(text);
        return;
      }
    }
    w.null();
  }
  static E read(Reader& r) {
    if (r.peek() != '"') fail_invalid_type(r, "a string");
    std::string text;
    r.read_string(text);
    for (const auto& [value, name] : EnumTraits<E>::values) {
      if (name == text) return value;
    }
    std::array<std::string_view, EnumTraits<E>::values.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = EnumTraits<E>::values[i].second;
    fail_unknown_variant(r, text, names.data(), names.size());
  }
};

// ---- Records ----

template <class T>
struct JsonType<T, std::enable_if_t<is_record<T>::value>> {
  static constexpr std::size_t field_count() {
    return std::tuple_size_v<std::decay_t<decltype(RecordTraits<T>::fields)>>;
  }

  static void write(Writer& w, const T& record) {
    w.begin_object();
    std::apply([&](const auto&... fields) { ((w.key(fields.key), write_member(w, record.*(fields.member))), ...); },
               RecordTraits<T>::fields);
    w.end_object();
  }

  template <class M>
  static void write_member(Writer& w, const M& value) {
    JsonType<M>::write(w, value);
  }

  static T read(Reader& r) {
    char c = r.peek();
    if (c == '{') return read_object(r);
    if (c == '[') return read_array(r);
    fail_not_a_struct(r, RecordTraits<T>::name);
  }

 private:
  template <class F>
  static void read_field(Reader& r, T& out, const F& f) {
    using M = std::decay_t<decltype(out.*(f.member))>;
    out.*(f.member) = JsonType<M>::read(r);
  }

  // Fills a field that was not given; false when it must be given.
  template <class F>
  static bool fill_absent(T& out, const F& f) {
    using M = std::decay_t<decltype(out.*(f.member))>;
    if (f.has_default) {
      out.*(f.member) = f.default_value;
      return true;
    }
    if constexpr (is_optional<M>::value) {
      out.*(f.member) = std::nullopt;
      return true;
    }
    return false;
  }

  static T read_object(Reader& r) {
    T out{};
    std::bitset<64> seen;
    static_assert(field_count() <= 64);
    std::string key;
    r.begin_object();
    while (r.next_key(key)) {
      bool matched = false;
      std::size_t index = 0;
      std::apply(
          [&](const auto&... fields) {
            (void)((fields.key == key ? (matched = true, false) : (++index, true)) && ...);
          },
          RecordTraits<T>::fields);
      if (!matched) {
        r.skip_value();
        continue;
      }
      if (seen[index]) fail_duplicate_field(r, key);
      seen[index] = true;
      std::size_t i = 0;
      std::apply([&](const auto&... fields) { ((i++ == index ? read_field(r, out, fields) : void()), ...); },
                 RecordTraits<T>::fields);
    }
    std::size_t i = 0;
    std::apply(
        [&](const auto&... fields) {
          (
              [&] {
                if (!seen[i] && !fill_absent(out, fields)) fail_missing_field(r, fields.key);
                ++i;
              }(),
              ...);
        },
        RecordTraits<T>::fields);
    return out;
  }

  static T read_array(Reader& r) {
    T out{};
    std::size_t read = 0;
    bool ended = false;
    r.begin_array();
    std::apply(
        [&](const auto&... fields) {
          (
              [&] {
                if (!ended && !r.next_element()) ended = true;
                if (ended) {
                  if (!fields.has_default) {
                    fail_invalid_length(r, read, RecordTraits<T>::name, field_count());
                  }
                  out.*(fields.member) = fields.default_value;
                  return;
                }
                read_field(r, out, fields);
                ++read;
              }(),
              ...);
        },
        RecordTraits<T>::fields);
    if (!ended) {
      std::size_t count = read;
      while (r.next_element()) {
        r.skip_value();
        ++count;
      }
      if (count != read) fail_invalid_length(r, count, RecordTraits<T>::name, field_count());
    }
    return out;
  }
};

// ---- Public entry points ----

template <class T>
std::string to_compact(const T& value) {
  Writer w(Layout::compact);
  JsonType<T>::write(w, value);
  return w.take();
}

template <class T>
std::string to_pretty(const T& value) {
  Writer w(Layout::pretty);
  JsonType<T>::write(w, value);
  return w.take();
}

// Reads exactly one value of type T from the text; only white space may follow.
template <class T>
Result<T, ReadError> from_json(std::string_view text) {
  try {
    Reader reader(text);
    T value = JsonType<T>::read(reader);
    reader.finish();
    return value;
  } catch (const ReadFailure& failure) {
    return ReadError(text, failure);
  }
}

// Reads a T from a generic value (for example one command argument).
template <class T>
Result<T, ReadError> from_value(const Value& value) {
  return from_json<T>(to_text(value));
}

// Reads one generic value.
Result<Value, ReadError> parse(std::string_view text);

}  // namespace vyk::json
