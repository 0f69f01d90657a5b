# The layers of src/ and what each may use: the one table that both the build
# (which links each layer only to these) and the include check
# (tests/scripts/check_layers.py) read. Arrows point down only; a folder may
# always include its own headers. Keep one set() per line.
set(CORVID_LAYERS base platform mime net store import imap pop3 smtp autoconfig engine)

set(CORVID_LAYER_USES_base)
set(CORVID_LAYER_USES_platform base)
set(CORVID_LAYER_USES_mime base platform)
set(CORVID_LAYER_USES_net base platform)
# The message reader's header record is the store's record: store sits above mime.
set(CORVID_LAYER_USES_store base platform mime)
set(CORVID_LAYER_USES_import base platform mime store)
# The protocols and discovery stand side by side and never include each other.
set(CORVID_LAYER_USES_imap base platform mime net store)
set(CORVID_LAYER_USES_pop3 base platform mime net store)
set(CORVID_LAYER_USES_smtp base platform mime net store)
set(CORVID_LAYER_USES_autoconfig base platform mime net store)
set(CORVID_LAYER_USES_engine base platform mime net store import imap pop3 smtp autoconfig)

# Program folders: each may use every layer, and the program folders named in
# its CORVID_LAYER_USES_ line (the window's entry in bin uses the window's code in ui).
set(CORVID_PROGRAM_DIRS bin ui)
set(CORVID_LAYER_USES_bin ui)
