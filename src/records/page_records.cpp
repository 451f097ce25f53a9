/*
 * Gives the chat stream event its JSON form: an object whose "type" key names the variant and
 * whose other keys are that variant's own. Writing opens the object, writes "type", then writes
 * the variant's declared keys through its RecordTraits. Reading takes the whole object first,
 * picks the variant by "type", strips that key and hands the rest to the variant's ordinary record
 * reader.
 */
#include "records/page_records.hpp"

#include <tuple>
#include <type_traits>

namespace vyk::json {
namespace {

using records::VitalsChatEvent;

// The declared members of one variant, inside an object already opened.
template <class Variant>
void write_members(Writer& w, const Variant& variant) {
  // Folds over the fields tuple with the comma operator, so keys are written in declaration order,
  // each value by its own JsonType.
  std::apply(
      [&](const auto&... fields) {
        ((w.key(fields.key),
          JsonType<std::decay_t<decltype(variant.*(fields.member))>>::write(w, variant.*(fields.member))),
         ...);
      },
      RecordTraits<Variant>::fields);
}

// Reads the members other than "type" with the variant's own declaration.
template <class Variant>
VitalsChatEvent read_variant(Reader& r, const Object& members) {
  // members is const, so a copy is made in order to drop "type" before the variant's reader sees
  // the rest.
  Object rest = members;
  rest.erase("type");
  auto result = from_value<Variant>(Value(std::move(rest)));
  if (!result) r.fail(result.error().reason());
  return {std::move(*result)};
}

}  // namespace

void JsonType<VitalsChatEvent>::write(Writer& w, const VitalsChatEvent& event) {
  w.begin_object();
  w.key("type");
  std::visit(
      [&](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, VitalsChatEvent::Delta>) {
          w.string("delta");
        } else if constexpr (std::is_same_v<V, VitalsChatEvent::Done>) {
          w.string("done");
        } else {
          w.string("error");
        }
        write_members(w, variant);
      },
      event.event);
  w.end_object();
}

VitalsChatEvent JsonType<VitalsChatEvent>::read(Reader& r) {
  if (r.peek() != '{') fail_invalid_type(r, "internally tagged enum VitalsChatEvent");
  // Reading the whole value first lets "type" sit anywhere in the object, for example
  // {"text":"hi","type":"delta"}.
  Value value = r.read_value();
  const Value* type = value.find("type");
  if (type == nullptr) r.fail("missing field `type`");
  if (!type->is_string()) r.fail("invalid type: expected variant identifier");
  const std::string& name = type->as_string();
  const Object& members = value.as_object();
  if (name == "delta") return read_variant<VitalsChatEvent::Delta>(r, members);
  if (name == "done") return read_variant<VitalsChatEvent::Done>(r, members);
  if (name == "error") return read_variant<VitalsChatEvent::Error>(r, members);
  r.fail("unknown variant `" + name + "`, expected one of `delta`, `done`, `error`");
}

}  // namespace vyk::json
