// outcome_texts HELP_HEADER PAGE_VARIABLES: the outcome texts of the engine's tables (a paste's
// and an undo's) for the batch tool's help (a C++ header) and a paste's for its manual page (CMake
// variables), written at build time so that neither restates a table.
//
// Both list the outcomes after which the form has its logo first, then the others, each group
// in code order.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/outcome.h"
#include "engine/undo.h"

namespace {

std::vector<emb::OutcomeCode> ListOrder() {
  std::vector<emb::OutcomeCode> order;
  for (const bool hasLogo : {true, false})
    for (emb::OutcomeCode code = 0; code < emb::OutcomeCount; ++code)
      if (emb::OutcomeHasLogo(code) == hasLogo) order.push_back(code);
  return order;
}

// The text inside a C string literal.
std::string CText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The text as a line of a manual page: hyphens as minus signs, a backslash escaped, and a line
// that would begin with a request kept as text.
std::string RoffLine(std::string_view text) {
  std::string out = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  for (const char c : text) {
    if (c == '-')
      out += "\\-";
    else if (c == '\\')
      out += "\\e";
    else
      out += c;
  }
  return out;
}

// One text as a line of the help's list, indented under its command, in a macro's body.
std::string HelpLine(std::string_view text) {
  return " \\\n  \"" + std::string(24, ' ') + CText(text) + "\\n\"";
}

bool WriteFile(const char* path, const std::string& text) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: outcome_texts HELP_HEADER PAGE_VARIABLES\n", stderr);
    return 2;
  }
  const std::string lastCode = std::to_string(emb::OutcomeCount - 1);  // the first is 0
  std::string header =
      "// Written by outcome_texts from the engine's outcome table.\n"
      "#pragma once\n\n"
      "// The outcome texts as the help of paste lists them, one indented line each.\n"
      "#define EMB_OUTCOME_HELP_LINES";
  std::string page =
      "# Written by outcome_texts from the engine's outcome table.\n"
      "set(OUTCOME_LINES [==[";
  bool first = true;
  for (const emb::OutcomeCode code : ListOrder()) {
    const std::string_view text = emb::OutcomeMessages[code];
    header += HelpLine(text);
    page += (first ? "" : "\n") + RoffLine(text);
    first = false;
  }
  header += "\n\n// The texts of an undo's lines, as the help of undo lists them.\n";
  header += "#define EMB_UNDO_HELP_LINES";
  for (const char* text : emb::UndoMessages) header += HelpLine(text);
  header += "\n\n// The range of the outcome codes.\n";
  header += "#define EMB_OUTCOME_CODE_RANGE \"0-" + lastCode + "\"\n";
  page += "]==])\nset(CODE_RANGE [==[0\\(en" + lastCode + "]==])\n";
  if (WriteFile(argv[1], header) && WriteFile(argv[2], page)) return 0;
  std::perror("outcome_texts");
  return 1;
}
