// corvidmail-cli: the console companion of Corvid Mail, for people, scripts
// and the AI agents. One command per run; see run.h.
#include "bin/corvidmail-cli/run.h"

int main(int argc, char **argv) { corvid::cli::cli_main(argc, argv); }

// Leak checking (sanitizer builds): fontconfig, which the new-mail pop-up's
// text drawing loads, keeps blocks it never frees; the program cannot free
// them either. Leaks in our own code are still reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }
