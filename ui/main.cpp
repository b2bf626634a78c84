// The Emblazer: pastes the clipboard's black-and-white logo into Tabulon form files.
#include "ui/startup.h"

int main(int argc, char** argv) { return app::EmblazerMain(argc, argv); }
