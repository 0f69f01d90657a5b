// Pages the HTML view's tests and its benchmark both draw: what the tests pin
// run by run is the same markup the benchmark times, only shorter.
#pragma once

#include <cstddef>
#include <string>

namespace corvid::test {

// A small PNG as a data: address (a 4 × 4 grey square).
inline const char *const kSamplePicture =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGNoaGjAgxhGpRkYALXcP8Fk"
    "1oSqAAAAAElFTkSuQmCC";

// A newsletter of `rows` rows: a 600 px table of inline-styled rows with
// Cyrillic text, floating data: pictures and links.
inline std::string newsletter_page(int rows) {
    std::string h = "<table width=\"600\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" "
                    "style=\"font-family:Arial,sans-serif;background:#ffffff\">";
    for (int i = 0; i < rows; ++i) {
        h += "<tr><td style=\"padding:12px;border-bottom:1px solid #dddddd\"><img src=\"";
        h += kSamplePicture;
        h += "\" width=\"64\" height=\"64\" style=\"float:left;margin-right:10px\">"
             "<h3 style=\"color:#1a4d8f;margin:0 0 6px 0\">Новини от седмицата, брой " +
             std::to_string(i) +
             "</h3><p style=\"font-size:14px;line-height:20px;color:#333333\">Здравейте! Тази седмица "
             "подготвихме за вас подбрани статии, отстъпки и покани за събития. <a href=\"https://example.com/" +
             std::to_string(i) + "\" style=\"color:#e8590c\">Прочетете повече</a></p></td></tr>";
    }
    return h + "</table>";
}

// A bordered table of short rows, each with a link: `rows` rows, or as many
// as make the page at least `min_bytes` long.
inline std::string table_page(int rows, size_t min_bytes = 0) {
    std::string h = "<table border=\"1\" cellpadding=\"2\">";
    for (int i = 0; i < rows || h.size() < min_bytes; ++i)
        h += "<tr><td>" + std::to_string(i) + "</td><td>Ред номер " + std::to_string(i) +
             " с малко текст</td><td><a href=\"https://example.com/r" + std::to_string(i) +
             "\">връзка</a></td><td style=\"color:#884400\">2026-06-09</td></tr>";
    return h + "</table>";
}

}  // namespace corvid::test
