// corvidmail-cli: the console companion of Corvid Mail, for people, scripts
// and the AI agents. One command per run; see run.h.
#include "bin/corvidmail-cli/run.h"

int main(int argc, char **argv) { return corvid::cli::cli_main(argc, argv); }
