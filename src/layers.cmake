# The layers of src/ and what each may use: the one table that both the build
# (which links each layer only to these) and the include check
# (tests/scripts/check_layers.py) read. Arrows point down only; a folder may
# always include its own headers. Keep one set() per line.
set(CORVID_LAYERS base platform ai mime net store import outgoing imap pop3 smtp autoconfig engine ui)

set(CORVID_LAYER_USES_base)
set(CORVID_LAYER_USES_platform base)
# The AI agent runner: finding and starting the outside agents, reading their
# event stream; the window and the companion use it.
set(CORVID_LAYER_USES_ai base platform)
set(CORVID_LAYER_USES_mime base platform)
set(CORVID_LAYER_USES_net base platform)
# The message reader's header record is the store's record: store sits above mime.
set(CORVID_LAYER_USES_store base platform mime)
set(CORVID_LAYER_USES_import base platform mime store)
# Building outgoing messages (addresses, the builder, the HTML template, styled
# text): no protocol; the sender and the window both use it.
set(CORVID_LAYER_USES_outgoing base platform mime store)
# The protocols and discovery stand side by side and never include each other.
set(CORVID_LAYER_USES_imap base platform mime net store)
set(CORVID_LAYER_USES_pop3 base platform mime net store)
set(CORVID_LAYER_USES_smtp base platform mime net store outgoing)
set(CORVID_LAYER_USES_autoconfig base platform mime net store)
set(CORVID_LAYER_USES_engine base platform mime net store import outgoing imap pop3 smtp autoconfig)
# The window speaks to servers only through the engine: never net or a protocol.
set(CORVID_LAYER_USES_ui base platform ai mime store import outgoing engine)

# Program folders: each may use every layer (the companion speaks to servers
# itself for its folder and diagnostic commands).
set(CORVID_PROGRAM_DIRS bin)
