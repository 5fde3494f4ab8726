#pragma once
// The journal the fake engine libraries and the tests share: the fakes
// record each call as text ("TitlePlay(3)") and take their answers from
// named values the test sets ("ret.TitlePlay" for a result code, other
// names for out-values).
#include <cstdint>
#include <string>
#include <vector>

#define FAKE_API __attribute__((visibility("default")))

namespace fake {

FAKE_API void record(const std::string& call);
FAKE_API std::vector<std::string> take();  // every call since the last take, oldest first
FAKE_API void set(const std::string& key, std::int64_t value);
FAKE_API std::int64_t get(const std::string& key, std::int64_t fallback = 0);
FAKE_API void reset();  // forgets calls and values
// Records `name(args)` and answers "ret.<name>".
FAKE_API std::uint32_t call(const std::string& name, const std::string& args = "");

}  // namespace fake
