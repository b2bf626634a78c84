// The checks of the form harness, callable from libFuzzer and from the regression tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace relfuzz {

// Decodes `data` into a form file and a small picture, writes the form into the current
// directory, runs it through PasteOrView (paste or view) or BatchPaste, and compares every
// result with the independent model. Returns "" when all holds, else what went wrong.
std::string CheckForm(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as an image file through QImage::fromData and the converter; "" when the
// converter's result keeps its invariants.
std::string CheckPicture(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as a profile through the profile reader; "" when the results keep theirs.
std::string CheckProfile(const std::uint8_t* data, std::size_t size);

// Arbitrary bytes as a list entry's text and as a name made into entries; "" when every entry
// reads back as its own kind and name.
std::string CheckEntry(const std::uint8_t* data, std::size_t size);

// Up to three lines of `data` as DOS paths, in turn, resolved and listed through a fake Wine
// prefix; "" when every result reaches a folder its DOS form leads back to.
std::string CheckDosPath(const std::uint8_t* data, std::size_t size);

// The input as an undo journal (as it stands, or described and encoded), applied by Undo over a
// few real files; "" when no byte outside their logo areas changed and the lines are true to
// their codes.
std::string CheckJournal(const std::uint8_t* data, std::size_t size);

}  // namespace relfuzz
