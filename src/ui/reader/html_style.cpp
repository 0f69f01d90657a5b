// The HTML view's own style sheet: how elements look before a page's styles
// apply, after the rendering rules browsers share (what is a block, the
// margins of paragraphs, headings and lists, the look of tables, links and
// pre-formatted text). Hidden elements never take part in the layout. The
// line break is an inline block: that is how litehtml ends a line at it.
#include "ui/reader/html_render.h"

namespace corvid {

// The returned view points into a string literal, so it stays valid for the whole run. A C++
// comment cannot go inside the literal: it would become part of the sheet. Order and specificity
// carry meaning here. The attribute selector [hidden] outranks a plain element name, so a div with
// that attribute stays hidden although div is a block. A ul inside an ol inside a ul matches the
// disc, circle and square rules, and square wins with three element names. Heading margins count
// in the heading's own font size: with 16px text, h1 is 32px and its margins are 0.67 * 32 =
// 21.44px.
std::string_view html_master_style() {
    return R"css(
html, address, blockquote, body, center, dialog, div, figure, figcaption, footer, form, header, hr,
legend, listing, main, p, plaintext, pre, xmp, article, aside, h1, h2, h3, h4, h5, h6, hgroup, nav,
section, dl, dt, dd, fieldset, details, summary, menu, ol, ul, dir { display: block; }
area, base, basefont, datalist, head, link, meta, noembed, noframes, param, rp, script, style, template,
title, iframe, object, embed, frame, frameset, noscript, audio, video, canvas, svg, input, button, select,
textarea, option, optgroup, [hidden] { display: none; }
html { position: relative; }
body { margin: 8px; }
p, blockquote, figure, listing, plaintext, pre, xmp, dl, menu, ol, ul, dir { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
address, cite, dfn, em, i, var { font-style: italic; }
b, strong, th { font-weight: bold; }
code, kbd, samp, tt, listing, plaintext, pre, xmp { font-family: monospace; }
big { font-size: larger; }
small, sub, sup { font-size: smaller; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
mark { background-color: yellow; color: black; }
center { text-align: center; }
listing, plaintext, pre, xmp { white-space: pre; }
nobr { white-space: nowrap; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
hr { margin-top: 0.5em; margin-bottom: 0.5em; border-style: inset; border-width: 1px; color: gray; height: 0; }
ol, ul, menu, dir { padding-left: 40px; }
ol { list-style-type: decimal; }
ul, menu, dir { list-style-type: disc; }
ul ul, ol ul, ul menu, ol menu { list-style-type: circle; }
ul ul ul, ul ol ul, ol ul ul, ol ol ul { list-style-type: square; }
ol ol, ol ul, ul ol, ul ul { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
a:link, a:visited { color: #0000EE; text-decoration: underline; cursor: pointer; }
a[href] { color: #0000EE; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
img[align="left"] { float: left; }
img[align="right"] { float: right; }
br { display: inline-block; }
br[clear="all"], br[clear="both"] { clear: both; }
br[clear="left"] { clear: left; }
br[clear="right"] { clear: right; }
table { display: table; border-spacing: 2px; border-collapse: separate; box-sizing: border-box; text-indent: 0; }
caption { display: table-caption; text-align: center; }
colgroup { display: table-column-group; }
col { display: table-column; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
table[border] { border-style: outset; border-width: 1px; border-color: gray; }
table[border] td, table[border] th { border-style: inset; border-width: 1px; border-color: gray; }
)css";
}

// Sets display alone, so the 8px body margin and the other values from the master sheet stay in
// force. Each selector is a single element name, the lowest specificity above the universal
// selector, so where the sheet stands in the cascade decides what it overrides. Applied after a
// page's own "body { display: flex }" it wins and the body is a block; against "body.x { display:
// flex }" or an !important declaration it loses wherever it stands. This view too points at a
// literal that lives for the whole run.
std::string_view html_late_style() { return "html { display: block; } body { display: block; }"; }

}  // namespace corvid
