/*
 * Turns a board into a one-page PDF held in memory. Page content is written as PDF operators in
 * board coordinates under one flip of the y axis: paper, grid dots, images, then ink. Shapes reach
 * the text through an outline sink, while images, eraser shapes, masks and masked layers become
 * numbered objects that the content calls by resource name. Some object numbers are handed out
 * before their bodies exist, because pages, forms and resources refer to one another; those bodies
 * are filled in at the end, before the file is put together. Output that outgrows the size limit
 * is given up with an error.
 */
#include "ink/BoardPdf.h"

#include "ink/InkOutline.h"
#include "ink/RenderStop.h"
#include "ink/Renderer.h"
#include "ink/VectorScene.h"
#include "platform/ImageCodec.h"

#include <cstdio>

namespace tavlo {

using namespace vector;

namespace {

// A circle's quarter as one cubic Bézier: the control points this far along the tangents
// keep the curve within 0.03 % of the radius.
constexpr double kappa = 0.5522847498307936;

// Writes outlines as path operators only, without setting a colour or filling. The caller adds
// both, so many outlines can share one fill.
class PdfPath : public OutlineSink
{
public:
    explicit PdfPath(QByteArray &out) : m_out(out) { }

    void disc(OutlinePoint c, double r) override
    {
        // A radius without a positive count of hundredths adds nothing, so a caller can find its
        // buffer unchanged after tracing.
        if (hundredths(r) <= 0)
            return;
        // With r = 10, k is about 5.52: the first quarter leaves (c.x + 10, c.y) with control
        // points (c.x + 10, c.y + 5.52) and (c.x + 5.52, c.y + 10), and ends at (c.x, c.y + 10).
        // The other three carry on from there round to the start.
        const double k = kappa * r;
        point(c.x + r, c.y, " m\n");
        curve(c.x + r, c.y + k, c.x + k, c.y + r, c.x, c.y + r);
        curve(c.x - k, c.y + r, c.x - r, c.y + k, c.x - r, c.y);
        curve(c.x - r, c.y - k, c.x - k, c.y - r, c.x, c.y - r);
        curve(c.x + k, c.y - r, c.x + r, c.y - k, c.x + r, c.y);
        m_out.append("h\n");
    }

    // Needs at least one vertex, since the first is read without a check. The closing h draws the
    // last edge, so the first vertex need not be repeated.
    void polygon(std::span<const OutlinePoint> vertices) override
    {
        point(vertices[0].x, vertices[0].y, " m\n");
        for (std::size_t i = 1; i < vertices.size(); ++i)
            point(vertices[i].x, vertices[i].y, " l\n");
        m_out.append("h\n");
    }

    // Measures the whole buffer, including text that was there before this sink wrote to it.
    bool full() const override { return m_out.size() > maxVectorBytes; }

private:
    void number(double v) { appendNumber(m_out, v, true); }
    void point(double x, double y, const char *op)
    {
        number(x);
        m_out.append(' ');
        number(y);
        m_out.append(op);
    }
    void curve(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        point(x1, y1, " ");
        point(x2, y2, " ");
        point(x3, y3, " c\n");
    }

    // Not owned: the buffer must outlive the sink. Callers append their own operators to it
    // between outlines.
    QByteArray &m_out;
};

// Colour components in 0…1 with enough digits to come back as the same 8-bit value.
void appendColor(QByteArray &out, const QColor &color, const char *op)
{
    // Four decimals are off by at most 0.00005, or about 0.013 of an 8-bit step: 128 / 255 is
    // written 0.5020, and 0.5020 × 255 = 128.01 gives 128 again.
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.4f %.4f %.4f %s\n", color.redF(),
                                color.greenF(), color.blueF(), op);
    out.append(buffer, n);
}

// The objects of the file, numbered from 1 in the order they are made.
class PdfFile
{
public:
    // Hands out a number whose body comes later through set(), so that other objects can refer to
    // it already. A number never set would be written as an object without a body.
    int reserve()
    {
        m_objects.emplace_back();
        return int(m_objects.size());
    }
    void set(int id, QByteArray body)
    {
        QByteArray &object = m_objects[std::size_t(id - 1)];
        // Replacing a body counts only the difference, so m_size stays the sum of the current
        // bodies.
        m_size += body.size() - object.size();
        object = std::move(body);
    }
    int add(QByteArray body)
    {
        const int id = reserve();
        set(id, std::move(body));
        return id;
    }
    // A compressed stream; `dictionary` holds the entries besides /Length and /Filter.
    static QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
    {
        // qCompress puts the length before the zlib stream; FlateDecode wants the zlib
        // stream alone.
        const QByteArray packed = qCompress(data, 1).mid(4);
        QByteArray body = "<< " + dictionary + " /Filter /FlateDecode /Length "
                + QByteArray::number(packed.size()) + " >>\nstream\n";
        body.append(packed);
        // This line break is not part of /Length, which counts the packed bytes alone.
        body.append("\nendstream");
        return body;
    }
    QByteArray finish(int catalog) const
    {
        // The second line is a comment of bytes above 127, which marks the file as binary for
        // programs that would otherwise treat it as text.
        QByteArray out("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
        std::vector<qsizetype> offsets;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            // Taken before the object's header, because the cross-reference table must point at
            // its number. The two opening lines take 9 + 6 bytes, so object 1 starts at 15.
            offsets.push_back(out.size());
            out.append(QByteArray::number(qulonglong(i + 1))).append(" 0 obj\n");
            out.append(m_objects[i]).append("\nendobj\n");
        }
        const qsizetype xref = out.size();
        // The count is one more than the objects made, because entry 0, the head of the free list,
        // is written first.
        out.append("xref\n0 ").append(QByteArray::number(qulonglong(m_objects.size() + 1)));
        out.append("\n0000000000 65535 f \n");
        char line[32];
        for (const qsizetype offset : offsets) {
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
            // Each entry must be exactly 20 bytes, the space before the line break included, since
            // readers find an entry by multiplying: 10 digits, a space, 5 digits, a space, n, a
            // space and the line break.
            out.append(line, 20);
        }
        out.append("trailer\n<< /Size ")
                .append(QByteArray::number(qulonglong(m_objects.size() + 1)));
        out.append(" /Root ").append(QByteArray::number(catalog)).append(" 0 R >>\nstartxref\n");
        out.append(QByteArray::number(qlonglong(xref))).append("\n%%EOF\n");
        return out;
    }
    // Bytes of the object bodies as stored, so streams count compressed. Object headers and the
    // cross-reference table are left out.
    qsizetype size() const { return m_size; }

private:
    std::vector<QByteArray> m_objects;
    qsizetype m_size = 0;
};

QByteArray ref(int id)
{
    return QByteArray::number(id) + " 0 R";
}

// An image XObject of the decoded pixels, with a soft mask when any pixel is translucent.
int addImage(PdfFile &file, const QImage &decoded)
{
    // This format has its bytes in the order red, green, blue, alpha on any machine, and its
    // colours are not multiplied by alpha, which is what an image with a separate soft mask needs.
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    QByteArray rgb, alpha;
    rgb.resize(qsizetype(w) * h * 3);
    alpha.resize(qsizetype(w) * h);
    bool translucent = false;
    char *c = rgb.data(), *a = alpha.data();
    for (int y = 0; y < h; ++y) {
        const uchar *p = rgba.constScanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            *c++ = char(p[0]);
            *c++ = char(p[1]);
            *c++ = char(p[2]);
            *a++ = char(p[3]);
            translucent = translucent || p[3] != 255;
        }
    }
    const QByteArray size = " /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
            + " /BitsPerComponent 8 /Interpolate true";
    QByteArray dictionary = "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size;
    if (translucent) {
        // The mask is added first so that its number is known when the image's dictionary is
        // completed. An opaque image leaves the alpha bytes unused.
        const int mask = file.add(PdfFile::stream(
                "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size, alpha));
        dictionary += " /SMask " + ref(mask);
    }
    return file.add(PdfFile::stream(dictionary, rgb));
}

} // namespace

Result<QByteArray> renderPDF(const Board &board)
{
    const std::optional<Page> page = pageOf(board);
    if (!page)
        return tooComplexError("PDF");
    PdfFile file;
    // The page names its parent and the parent names the page, and forms name the resources before
    // their list is complete, so these four get their numbers first and their bodies last.
    const int catalog = file.reserve();
    const int pages = file.reserve();
    const int pageId = file.reserve();
    const int resources = file.reserve();
    const int translucent = file.add("<< /Type /ExtGState /ca "
                                     + QByteArray::number(Renderer::highlighterOpacity) + " >>");
    QByteArray box = "[0 0 ";
    appendNumber(box, page->width, true);
    box.append(' ');
    appendNumber(box, page->height, true);
    box.append(']');

    QByteArray xobjects, states = "/H " + ref(translucent);
    // PDF's y axis points up from the bottom edge, the board's down from the top. This maps y to
    // height - y: on a page 100 high, board y 30 lands at 70. Everything after it can use board
    // coordinates.
    QByteArray content = "1 0 0 -1 0 ";
    appendNumber(content, page->height, true);
    content.append(" cm\n");

    // Paper and grid.
    appendColor(content, page->paper, "rg");
    content.append("0 0 ");
    appendNumber(content, page->width, true);
    content.append(' ');
    appendNumber(content, page->height, true);
    content.append(" re f\n");
    if (page->columns > 0 && page->rows > 0) {
        appendColor(content, page->dot, "rg");
        PdfPath dots(content);
        const double r = 0.5 * page->dotSize;
        // `first` is the near edge of the first dot, not its centre, hence the added r: with first
        // 10, pitch 20 and dot size 2, the centres lie at 11, 31, 51. All dots form one path with
        // a single fill.
        for (int j = 0; j < page->rows; ++j) {
            for (int i = 0; i < page->columns; ++i)
                dots.disc({ page->first + i * page->pitch + r, page->first + j * page->pitch + r },
                          r);
        }
        content.append("f\n");
    }

    // Images, each stretched upright into its rectangle.
    int imageCount = 0;
    for (const BoardImage &image : board.imageList()) {
        if (renderStopRequested())
            break;
        const QImage decoded = decodeImage(image.png);
        if (decoded.isNull())
            continue;
        // Numbered only after decoding succeeded, so a skipped image uses up no name.
        const QByteArray name = "/I" + QByteArray::number(imageCount++);
        xobjects += name + ' ' + ref(addImage(file, decoded)) + ' ';
        // An image fills the unit square with its top row at 1. The negative height turns it over
        // to undo the page's flip: an image 30 by 40 at (10, 20) gets 30 0 0 -40 10 60, which
        // takes (0, 1) to its top-left corner (10, 20).
        content.append("q ");
        appendNumber(content, image.width, true);
        content.append(" 0 0 ");
        appendNumber(content, -image.height, true);
        content.append(' ');
        appendNumber(content, image.x, true);
        content.append(' ');
        appendNumber(content, image.y + image.height, true);
        content.append(" cm ").append(name).append(" Do Q\n");
    }

    // The ink. Each eraser is a form drawn black into the soft masks of the layers of
    // strokes it meets; a mask is white over its layer's bounds but for those erasers.
    const std::optional<EraserPlan> plan = planErasers(board.strokes, *page);
    if (!plan)
        return tooComplexError("PDF");
    const InkList &strokes = board.strokes;
    const auto boxText = [](const Box &b) {
        QByteArray text = "[";
        appendNumber(text, b.left, true);
        text.append(' ');
        appendNumber(text, b.top, true);
        text.append(' ');
        appendNumber(text, b.right, true);
        text.append(' ');
        appendNumber(text, b.bottom, true);
        text.append(']');
        return text;
    };
    // The forms set no colour and take the black in force where a mask draws them. They are named
    // by their place in the plan, which is also how a layer's mask lists them, so one form can
    // serve several layers.
    for (std::size_t e = 0; e < plan->erasers.size(); ++e) {
        QByteArray shape;
        PdfPath eraser(shape);
        traceInk(strokes[plan->erasers[e]], eraser, page->visible());
        if (eraser.full())
            return tooComplexError("PDF");
        if (!shape.isEmpty())
            shape.append("f\n");
        const int form = file.add(PdfFile::stream(
                "/Type /XObject /Subtype /Form /BBox " + boxText(plan->eraserBounds[e]), shape));
        xobjects += "/E" + QByteArray::number(qulonglong(e)) + ' ' + ref(form) + ' ';
        if (file.size() > maxVectorBytes)
            return tooComplexError("PDF");
    }

    QByteArray ink;
    PdfPath path(ink);
    QByteArray layerInk;
    PdfPath layerPath(layerInk);
    for (std::size_t l = 0; l < plan->layers.size(); ++l) {
        const Layer &layer = plan->layers[l];
        const bool masked = !layer.mask.empty();
        // `out` and `sink` must name the same buffer: colours go through one and outlines through
        // the other. Unmasked strokes go straight into the page's ink, masked ones are gathered
        // for a form of their own.
        QByteArray &out = masked ? layerInk : ink;
        PdfPath &sink = masked ? layerPath : path;
        layerInk.clear();
        for (const std::size_t i : layer.strokes) {
            const Ink &stroke = strokes[i];
            if (stroke.sampleCount() == 0)
                continue;
            // A fill without a path is an error to PDF readers: a stroke wholly off the
            // page leaves nothing behind.
            const qsizetype before = out.size();
            out.append("q ");
            if (stroke.tool == Tool::Highlighter)
                out.append("/H gs ");
            appendColor(out, Renderer::fillColor(stroke, page->dark), "rg");
            // Taken after the colour, so only path operators count as a trace. Cutting back to
            // `before` removes the q as well, which keeps q and Q paired.
            const qsizetype pathStart = out.size();
            traceInk(stroke, sink, page->visible());
            if (out.size() == pathStart)
                out.truncate(before);
            else
                out.append("f Q\n");
            // The sink sees only its own buffer; the sum also counts finished objects and the
            // other buffer.
            if (sink.full() || file.size() + ink.size() + layerInk.size() > maxVectorBytes)
                return tooComplexError("PDF");
        }
        if (!masked)
            continue;
        const QByteArray bbox = boxText(layer.bounds);
        // In a luminosity mask white shows and black hides, so the white rectangle must come
        // before the erasers.
        QByteArray mask = "1 g ";
        appendNumber(mask, layer.bounds.left, true);
        mask.append(' ');
        appendNumber(mask, layer.bounds.top, true);
        mask.append(' ');
        appendNumber(mask, layer.bounds.right - layer.bounds.left, true);
        mask.append(' ');
        appendNumber(mask, layer.bounds.bottom - layer.bounds.top, true);
        mask.append(" re f\n0 g");
        for (const std::uint32_t e : layer.mask)
            mask.append(" /E").append(QByteArray::number(e)).append(" Do");
        mask.append('\n');
        const int maskForm = file.add(PdfFile::stream(
                "/Type /XObject /Subtype /Form /BBox " + bbox
                        + " /Group << /S /Transparency /CS /DeviceGray >> /Resources "
                        + ref(resources),
                mask));
        const int state = file.add("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G "
                                   + ref(maskForm) + " >> >>");
        // As a group the layer is composed first and then masked once as a whole, including where
        // its strokes overlap.
        const int inkForm = file.add(PdfFile::stream(
                "/Type /XObject /Subtype /Form /BBox " + bbox
                        + " /Group << /S /Transparency /I true >> /Resources " + ref(resources),
                layerInk));
        const QByteArray n = QByteArray::number(qulonglong(l));
        xobjects += "/G" + n + ' ' + ref(inkForm) + ' ';
        states += " /M" + n + ' ' + ref(state);
        // The mask takes the coordinate system in force at gs, so this has to run under the page's
        // flip to line up with the ink. Appending here also keeps the layers in painting order
        // among the unmasked strokes.
        ink.append("q /M" + n + " gs /G" + n + " Do Q\n");
        if (file.size() > maxVectorBytes)
            return tooComplexError("PDF");
    }
    content.append(ink);
    if (content.size() > maxVectorBytes)
        return tooComplexError("PDF");

    // Set only now, when every name used by the page and the forms has been collected.
    file.set(resources, "<< /ExtGState << " + states + " >> /XObject << " + xobjects + ">> >>");
    const int contentId = file.add(PdfFile::stream(QByteArray(), content));
    file.set(pageId,
             "<< /Type /Page /Parent " + ref(pages) + " /MediaBox " + box + " /Resources "
                     + ref(resources) + " /Contents " + ref(contentId) + " >>");
    file.set(pages, "<< /Type /Pages /Kids [" + ref(pageId) + "] /Count 1 >>");
    file.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    return file.finish(catalog);
}

} // namespace tavlo
