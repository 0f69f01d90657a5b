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

# The window's areas, one folder of src/ui each, and which other areas each
# may include (the layer line above holds for all of them). `kit` draws for
# every area and knows none; `app` is the App: the state the areas share and
# the operations on it; the areas between meet through `app` and include one
# another only where a user's action crosses from one to the other; `shell`
# runs the window and may use every area. Each area is a static library of
# its own (corvid_ui_<area>), linked only to the areas its line names.
set(CORVID_UI_AREAS kit app sidebar list reader compose dialogs ai shell)
set(CORVID_UI_AREA_USES_kit)
set(CORVID_UI_AREA_USES_app kit)
set(CORVID_UI_AREA_USES_sidebar kit app)
set(CORVID_UI_AREA_USES_compose kit app)
set(CORVID_UI_AREA_USES_reader kit app)
# The row menu replies, forwards and acts on the senders of its messages.
set(CORVID_UI_AREA_USES_list kit app reader)
# The dialogs host draws the reader window.
set(CORVID_UI_AREA_USES_dialogs kit app reader)
set(CORVID_UI_AREA_USES_ai kit app)
set(CORVID_UI_AREA_USES_shell kit app sidebar list reader compose dialogs ai)

# Program folders: each may use every layer (the companion speaks to servers
# itself for its folder and diagnostic commands).
set(CORVID_PROGRAM_DIRS bin)
