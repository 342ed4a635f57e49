/*
 * Draws samples as one closed polygon. Envelope reduces them to a low and a high per pixel column,
 * Points turns those into an outline, and WaveformSvg puts it after the background, the zero line
 * and the caption. The zero line and the outline share the mapping in Y, so they stay aligned at
 * any height.
 */
#include "svg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "text.h"

namespace adec_cli {
namespace {

struct Column {
    int16_t low = 0;
    int16_t high = 0;
};

// Lowest and highest sample of each of `width` equal slices of the samples.
std::vector<Column> Envelope(const int16_t* samples, size_t count, int width) {
    std::vector<Column> columns(static_cast<size_t>(width));
    // The columns start at zero, so no samples gives a flat line in the middle.
    if (count == 0) return columns;
    for (size_t x = 0; x < columns.size(); ++x) {
        // Ten samples over 4 columns give the slices 0-2, 2-5, 5-7 and 7-10, each end excluded,
        // with no gap or overlap.
        const size_t from = x * count / columns.size();
        // With fewer samples than columns a slice could be empty, and minmax_element would then
        // return an end that must not be read. At least one sample is taken: 2 samples over 4
        // columns show each one twice.
        const size_t to = std::max(from + 1, (x + 1) * count / columns.size());
        const auto [low, high] = std::minmax_element(samples + from, samples + std::min(to, count));
        columns[x] = {*low, *high};
    }
    return columns;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    // Bytes from 0x80 up pass unchanged, so the text must already be valid UTF-8; WaveformSvg runs
    // ValidUtf8 first. Tabs and line breaks become question marks like other control bytes.
    for (const unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control bytes are not allowed in XML.
                out += c < 0x20 ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

// SVG's y grows downwards, so louder positive samples get smaller values. With top 24 and height
// 212, sample 0 lands at 130 and -32768 at 236.
double Y(int16_t sample, int top, int height) {
    return top + (32768.0 - sample) * height / 65536.0;
}

std::string Points(const std::vector<Column>& columns, int top, int height) {
    std::string points;
    char buf[48];
    for (size_t x = 0; x < columns.size(); ++x) {
        std::snprintf(buf, sizeof buf, "%zu,%.1f ", x, Y(columns[x].high, top, height));
        points += buf;
    }
    // The lows run from right to left so that the outline closes without crossing itself. The test
    // comes before the decrement takes effect, which lets the unsigned index reach 0 and stop.
    for (size_t x = columns.size(); x-- > 0;) {
        std::snprintf(buf, sizeof buf, "%zu,%.1f ", x, Y(columns[x].low, top, height));
        points += buf;
    }
    return points;
}

}  // namespace

std::string WaveformSvg(const int16_t* samples, size_t count, int rate, const std::string& title, SvgSize size) {
    const int top = 24;
    const int plot = size.height - top - 4;
    // A rate of 0 or less shows 0 seconds instead of dividing by it.
    const double seconds = rate > 0 ? static_cast<double>(count) / rate : 0;
    char head[512];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n"
                  "<line x1=\"0\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#cccccc\" stroke-width=\"1\"/>\n",
                  size.width, size.height, size.width, size.height, Y(0, top, plot), size.width, Y(0, top, plot));
    char caption[64];
    std::snprintf(caption, sizeof caption, " (%.1f s, %zu samples at %d Hz)", seconds, count, rate);
    std::string svg = head;
    svg += "<text x=\"4\" y=\"16\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#333333\">" +
           XmlEscaped(ValidUtf8(title, "?")) + caption + "</text>\n";
    svg += "<polygon fill=\"#3a6ea5\" stroke=\"#3a6ea5\" stroke-width=\"0.5\" points=\"" +
           Points(Envelope(samples, count, size.width), top, plot) + "\"/>\n</svg>\n";
    return svg;
}

}  // namespace adec_cli
