// The program's one name for "run this later": a function that takes a task
// and runs it on another thread (or, in tests, at once on the caller's). The
// runtime's lanes (the service lane, the counters' lane, the file writer) and
// every store or reader that hands work on take this type.
#pragma once

#include <functional>

namespace vyk {

using Lane = std::function<void(std::function<void()>)>;

}  // namespace vyk
