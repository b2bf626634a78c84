// The first line emblazer-batch undo prints: the paste it undid, named as the program asks
// about it ("Undo of the paste of 2 forms in /x/Tabulon made on 2027-01-03 at 14:05:").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace emb::test {

// Checks that `out` begins with the line naming a paste of `forms` forms made in `folder`, and
// gives what follows it.
inline std::string WithoutUndoHeading(const std::string& out, unsigned forms,
                                      const std::string& folder) {
  const std::size_t end = out.find('\n');
  const std::string line = out.substr(0, end);
  const std::string head = "Undo of the paste of " + std::to_string(forms) +
                           (forms == 1 ? " form in " : " forms in ") + folder + " made on ";
  const std::string when = line.compare(0, head.size(), head) == 0 ? line.substr(head.size()) : "";
  // YYYY-MM-DD at HH:MM:
  bool ok = when.size() == 20 && when.compare(10, 4, " at ") == 0 && when[4] == '-' &&
            when[7] == '-' && when[16] == ':' && when[19] == ':';
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 14, 15, 17, 18})
    ok = ok && std::isdigit(static_cast<unsigned char>(when[static_cast<std::size_t>(i)]));
  EXPECT_TRUE(ok) << "not the line naming the paste undone: " << line;
  return end == std::string::npos ? std::string() : out.substr(end + 1);
}

}  // namespace emb::test
