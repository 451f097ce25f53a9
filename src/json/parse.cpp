#include "json/record.hpp"

namespace vyk::json {

ReadResult<Value> parse(std::string_view text) {
  return from_json<Value>(text);
}

}  // namespace vyk::json
