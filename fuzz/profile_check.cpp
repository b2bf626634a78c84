// Profile harness: bytes as a profile's text, asked for the program's two keys and for a
// section and key named in the text itself, at several rooms.
#include <string_view>

#include "fuzz/form_check.h"
#include "settings/profile.h"

namespace relfuzz {

std::string CheckProfile(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string section = "Tabulon", key = "forms";
  // For "[a]\nk=1" this asks for section "a" and key "k". An '=' before the first newline after
  // '[' leaves the key at "forms".
  if (auto open = text.find('['); open != text.npos) {
    auto close = text.find(']', open);
    if (close != text.npos) section = text.substr(open + 1, close - open - 1);
    auto line = text.find('\n', open), eq = text.find('=', open);
    if (line != text.npos && eq != text.npos && eq > line)
      key = text.substr(line + 1, eq - line - 1);
  }
  // The views borrow section and key, so both strings must stay unchanged while the queries run.
  struct Query {
    std::string_view section, key, fallback;
  };
  const Query queries[] = {
      {"Tabulon", "forms", "Tabulon"}, {"Tabulon", "extension", "*.tbf"}, {section, key, "dflt"}};
  for (const Query& q : queries)
    for (int room : {0, 1, 6, 128, 1 << 20}) {
      std::string out = "stale";
      int n = emb::ProfileStringFromText(text, q.section, q.key, q.fallback, out, room);
      // A room counts one place beyond the text: 6 allows at most 5 characters, 0 and 1 allow
      // none.
      if (n < 0 || n > std::max(room - 1, 0)) return "count out of range";
      if (out.size() != static_cast<std::size_t>(n)) return "count differs from the text";
      // A cut default passes as a prefix; any other value need only occur somewhere in the profile
      // text, whatever its key.
      if (q.fallback.substr(0, n) != out && emb::ProfileText(text).find(out) == std::string::npos)
        return "value neither from the text nor the default";
      // Starts empty where out started as "stale", so a result that depends on the string's
      // earlier content shows.
      std::string again;
      if (emb::ProfileStringFromText(text, q.section, q.key, q.fallback, again, room) != n ||
          again != out)
        return "not the same twice";
    }
  return "";
}

}  // namespace relfuzz
