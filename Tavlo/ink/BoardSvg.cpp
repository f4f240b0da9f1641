/*
 * Writes a board as SVG text by appending to a single byte buffer. svgOf() lays things down in
 * painting order: paper and dot grid, then images, then ink, so later elements cover earlier ones.
 * SvgPath is the sink that traceInk() drives; it writes into that same buffer, so path data lands
 * inside whichever d attribute was just opened. Eraser shapes must be defined before the layers,
 * whose masks refer to them by number. The two public functions differ only in whether embedded
 * PNGs are first proved to decode.
 */
#include "ink/BoardSvg.h"

#include "ink/InkOutline.h"
#include "ink/RenderStop.h"
#include "ink/Renderer.h"
#include "ink/VectorScene.h"
#include "platform/ImageCodec.h"

namespace tavlo {

using namespace vector;

namespace {

// Path data in the shortest usual form: absolute moves, relative lines and arcs, numbers
// apart by a space unless a minus sign parts them.
class SvgPath : public OutlineSink
{
public:
    explicit SvgPath(QByteArray &out) : m_out(out) { }

    // A circle as two half arcs, because SVG draws nothing for an arc that ends where it starts.
    // The path begins at the rightmost point: centre (10, 20) with radius 1.5 gives r = 150 and x
    // = 1150 in hundredths, then arcs of -300 and +300 that return to the start.
    void disc(OutlinePoint centre, double radius) override
    {
        // A radius that comes to zero hundredths writes nothing at all, not even a move.
        const std::int64_t r = hundredths(radius);
        if (r <= 0)
            return;
        const std::int64_t x = hundredths(centre.x) + r, y = hundredths(centre.y);
        m_out.append('M');
        appendHundredths(m_out, x);
        separate(y);
        appendHundredths(m_out, y);
        for (const std::int64_t dx : { -2 * r, 2 * r }) {
            m_out.append('a');
            appendHundredths(m_out, r);
            m_out.append(' ');
            appendHundredths(m_out, r);
            m_out.append(" 0 1 1");
            separate(dx);
            appendHundredths(m_out, dx);
            m_out.append(" 0");
        }
        m_out.append('z');
    }

    // Needs at least one vertex, since the first is read unconditionally.
    void polygon(std::span<const OutlinePoint> vertices) override
    {
        std::int64_t x = hundredths(vertices[0].x), y = hundredths(vertices[0].y);
        m_out.append('M');
        appendHundredths(m_out, x);
        separate(y);
        appendHundredths(m_out, y);
        m_out.append('l');
        bool first = true;
        for (std::size_t i = 1; i < vertices.size(); ++i) {
            // Deltas are taken between positions already in whole hundredths, so they add up
            // exactly to the last vertex and no rounding error builds up along a long outline.
            const std::int64_t nx = hundredths(vertices[i].x), ny = hundredths(vertices[i].y);
            // The letter l already parts the first number from what precedes it.
            if (!first)
                separate(nx - x);
            appendHundredths(m_out, nx - x);
            separate(ny - y);
            appendHundredths(m_out, ny - y);
            first = false;
            x = nx;
            y = ny;
        }
        m_out.append('z');
    }

    // Measures the whole document so far, not just the current path, because m_out is the buffer
    // svgOf() builds.
    bool full() const override { return m_out.size() > maxVectorBytes; }

private:
    void separate(std::int64_t next)
    {
        // Zero counts as non-negative and gets its space; a negative number brings its own minus
        // sign as separator.
        if (next >= 0)
            m_out.append(' ');
    }

    QByteArray &m_out;
};

QByteArray colorText(const QColor &color)
{
    // HexRgb drops alpha, so any transparency has to be written as an attribute of its own.
    return color.name(QColor::HexRgb).toLatin1();
}

void appendAttribute(QByteArray &out, const char *name, double value)
{
    out.append(' ').append(name).append("=\"");
    appendNumber(out, value, true);
    out.append('"');
}

void appendPage(QByteArray &out, const Page &page)
{
    out.append("<rect");
    appendAttribute(out, "width", page.width);
    appendAttribute(out, "height", page.height);
    out.append(" fill=\"").append(colorText(page.paper)).append("\"/>\n");
    if (page.columns <= 0 || page.rows <= 0)
        return;
    // One dot per tile of a pattern, laid over the rectangle that holds exactly the dots
    // the paper draws.
    const double r = 0.5 * page.dotSize;
    // Tiles repeat from the origin, each with its dot centred at first + r. With first 10, pitch
    // 20, dot size 2 and 3 columns, the centres are 11, 31 and 51.
    out.append("<defs><pattern id=\"grid\" patternUnits=\"userSpaceOnUse\"");
    appendAttribute(out, "width", page.pitch);
    appendAttribute(out, "height", page.pitch);
    out.append("><circle");
    appendAttribute(out, "cx", page.first + r);
    appendAttribute(out, "cy", page.first + r);
    appendAttribute(out, "r", r);
    out.append(" fill=\"").append(colorText(page.dot)).append("\"/></pattern></defs>\n<rect");
    // Ends at the far edge of the last dot: 10 + 2 × 20 + 2 = 52 in that example, so a fourth dot
    // at 71 stays out.
    appendAttribute(out, "width", page.first + (page.columns - 1) * page.pitch + page.dotSize);
    appendAttribute(out, "height", page.first + (page.rows - 1) * page.pitch + page.dotSize);
    out.append(" fill=\"url(#grid)\"/>\n");
}

void appendImages(QByteArray &out, const std::vector<BoardImage> &images, bool imagesDecode)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // PNG bytes are embedded as they are once proved to decode, all of them checked together
    // on every core (one after another, each check took a fresh inflate buffer); any other
    // format is converted. The renderer skips what does not decode, and so does this.
    std::vector<QByteArray> pngs;
    for (const BoardImage &image : images) {
        // The leading bytes decide, not the field's name: png may hold another format, which is
        // converted in the loop below.
        if (image.png.startsWith(pngSignature))
            pngs.push_back(image.png);
    }
    // One flag per entry of pngs, not per image. The stop token is fetched here and captured, so
    // the callback only has to query it.
    const std::vector<bool> decodable = imagesDecode
            ? std::vector<bool>(pngs.size(), true)
            : decodableImages(pngs, [stop = renderStopToken()](std::size_t, std::size_t) {
                  return !stop.stop_requested();
              });
    std::size_t nextPng = 0;
    for (const BoardImage &image : images) {
        if (renderStopRequested())
            return;
        QByteArray png;
        if (image.png.startsWith(pngSignature)) {
            // The index must advance for each PNG, even one that is skipped, or the later flags
            // would be matched to the wrong images.
            if (!decodable[nextPng++])
                continue;
            png = image.png;
        } else if (std::optional<ReencodedImage> converted = reencodeAsPng(image.png)) {
            png = converted->png;
        } else {
            continue;
        }
        out.append("<image");
        appendAttribute(out, "x", image.x);
        appendAttribute(out, "y", image.y);
        appendAttribute(out, "width", image.width);
        appendAttribute(out, "height", image.height);
        out.append(" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,");
        // Base64 turns 3 bytes into 4 characters, so a 3 MB PNG adds 4 MB to the size held against
        // maxVectorBytes.
        out.append(png.toBase64());
        out.append("\"/>\n");
    }
}

Result<QByteArray> svgOf(const Board &board, bool imagesDecode)
{
    const std::optional<Page> page = pageOf(board);
    if (!page)
        return tooComplexError("SVG");
    QByteArray out;
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\"");
    // One board point is one pixel of every export: in points, a viewer at 96 dpi would
    // show the board a third larger than the PNG of it.
    const auto appendPixels = [&](const char *name, double value) {
        out.append(' ').append(name).append("=\"");
        appendNumber(out, value, true);
        out.append("px\"");
    };
    appendPixels("width", page->width);
    appendPixels("height", page->height);
    out.append(" viewBox=\"0 0 ");
    appendNumber(out, page->width, true);
    out.append(' ');
    appendNumber(out, page->height, true);
    out.append("\">\n");
    appendPage(out, *page);
    appendImages(out, board.imageList(), imagesDecode);

    const std::optional<EraserPlan> plan = planErasers(board.strokes, *page);
    if (!plan)
        return tooComplexError("SVG");
    SvgPath path(out);
    const InkList &strokes = board.strokes;
    // Each eraser's shape once; the masks draw it again by reference, in the default black.
    if (!plan->erasers.empty()) {
        out.append("<defs>\n");
        for (std::size_t e = 0; e < plan->erasers.size(); ++e) {
            // Ids number the positions in plan->erasers, not the strokes. With erasers {4, 9},
            // stroke 9 becomes e1, and a layer whose mask holds 1 refers to it.
            out.append("<path id=\"e").append(QByteArray::number(qulonglong(e))).append("\" d=\"");
            traceInk(strokes[plan->erasers[e]], path, page->visible());
            if (path.full())
                return tooComplexError("SVG");
            out.append("\"/>\n");
        }
        out.append("</defs>\n");
    }

    const auto appendBox = [&](const Box &box) {
        appendAttribute(out, "x", box.left);
        appendAttribute(out, "y", box.top);
        appendAttribute(out, "width", box.right - box.left);
        appendAttribute(out, "height", box.bottom - box.top);
    };
    for (std::size_t l = 0; l < plan->layers.size(); ++l) {
        const Layer &layer = plan->layers[l];
        const bool masked = !layer.mask.empty();
        if (masked) {
            // A mask white over the layer's bounds but where its erasers lie; nothing
            // outside those bounds shows through it, and nothing of the layer lies there.
            const QByteArray id = QByteArray::number(qulonglong(l));
            // Mask ids use the layer's index, so unmasked layers leave gaps in the numbering.
            out.append("<mask id=\"m").append(id).append("\" maskUnits=\"userSpaceOnUse\"");
            appendBox(layer.bounds);
            out.append("><rect");
            appendBox(layer.bounds);
            out.append(" fill=\"#fff\"/>");
            for (const std::uint32_t e : layer.mask)
                out.append("<use xlink:href=\"#e").append(QByteArray::number(e)).append("\"/>");
            // The group takes the mask once for all the layer's strokes; the same flag closes it
            // after the loop.
            out.append("</mask>\n<g mask=\"url(#m").append(id).append(")\">\n");
        }
        for (const std::size_t i : layer.strokes) {
            const Ink &ink = strokes[i];
            if (ink.sampleCount() == 0)
                continue;
            // The fill value's quote is left open: the next append closes it, whether that begins
            // fill-opacity or d.
            out.append("<path fill=\"").append(colorText(Renderer::fillColor(ink, page->dark)));
            // The stroke is one path filled once, so the opacity does not build up where its
            // pieces overlap.
            if (ink.tool == Tool::Highlighter) {
                out.append("\" fill-opacity=\"");
                appendNumber(out, Renderer::highlighterOpacity);
            }
            out.append("\" d=\"");
            traceInk(ink, path, page->visible());
            out.append("\"/>\n");
            // Checked after each stroke, so an oversized board fails early instead of being
            // written to the end.
            if (out.size() > maxVectorBytes)
                return tooComplexError("SVG");
        }
        if (masked)
            out.append("</g>\n");
    }
    out.append("</svg>\n");
    // Covers what the loop did not measure: the closing tags, and boards that have images but no
    // strokes.
    if (out.size() > maxVectorBytes)
        return tooComplexError("SVG");
    return out;
}

} // namespace

Result<QByteArray> renderSVG(const Board &board)
{
    return svgOf(board, false);
}

Result<QByteArray> renderSVGOfDrawnBoard(const Board &board)
{
    // True skips only the PNG check; images in other formats are still converted, and left out if
    // that fails.
    return svgOf(board, true);
}

} // namespace tavlo
