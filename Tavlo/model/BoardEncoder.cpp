/*
 * Writes a board as JSON text, either into one byte array or through blocks a receiver supplies.
 * Both encodeBoard functions first refuse non-finite numbers, then let writeBoard send keys and
 * values through a Writer, which counts the bytes and tells the loops when to stop. The block form
 * can share the strokes with a StrokeHelper thread, whose finished pieces are copied in between
 * the caller's own so the text keeps its order. Size and receiver state are judged after writing,
 * before the last block or the buffer is given out.
 */
#include "base/FreshMemory.h"
#include "base/Workers.h"
#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "model/BoardKeys.h"
#include "model/NumberText.h"
#include "model/UuidText.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace tavlo {

namespace {

// These bounds add the longest form of each number to the fixed text, including a separating
// comma; sizeof also counts the closing null byte. They size the first allocation, and room()
// still grows the buffer if one falls short.
constexpr std::size_t maxSampleLength = 3 * maxNumberLength + sizeof(R"({"x":,"y":,"pressure":},)");
// Six numbers: four color components, the width and the angle. A longer tool name than the one
// spelled out here would need a larger bound.
constexpr std::size_t maxStrokeOverhead = 6 * maxNumberLength
        + sizeof(R"({"tool":"Highlighter","color":[,,,],"width":,"angle":,"samples":[]},)");
constexpr std::size_t maxImageOverhead = uuidTextLength + 4 * maxNumberLength
        + sizeof(R"({"id":"","png":"","x":,"y":,"width":,"height":},)");
// Three numbers: the version and the two canvas sides.
constexpr std::size_t maxBoardOverhead = 3 * maxNumberLength
        + sizeof(R"({"version":1,"strokes":[],"grid":false,"dark":false,"images":[],"canvasWidth":)"
                 R"(,"canvasHeight":})");

Error nonFiniteError(double value, const QString &where)
{
    const QString text = std::isnan(value)
            ? QStringLiteral("NaN")
            : (value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity"));
    return {
        QStringLiteral("JSON"), 1,
        QStringLiteral("Cannot write %1 at %2: JSON numbers must be finite.").arg(text, where)
    };
}

// Every number is checked before anything is written, so a board that is both too large
// and holds a NaN reports the writer's error, as the writer would have met it first.
std::optional<Error> findNonFinite(const Board &board)
{
    // The place comes as a function, so its text is built only when a number fails.
    auto check = [](double value, auto where) -> std::optional<Error> {
        if (std::isfinite(value))
            return std::nullopt;
        return nonFiniteError(value, where());
    };
    // The order follows writeBoard and writeStroke: color, width, angle and samples of each
    // stroke, then the images, then the canvas. Keep them in step, or a board with two bad numbers
    // names the wrong one first.
    for (std::size_t s = 0; s < board.strokes.size(); ++s) {
        const Ink &ink = board.strokes[s];
        const QString stroke = QStringLiteral("strokes[%1]").arg(s);
        for (std::size_t c = 0; c < ink.color.size(); ++c) {
            if (auto e = check(ink.color[c],
                               [&] { return stroke + QStringLiteral(".color[%1]").arg(c); }))
                return e;
        }
        if (auto e = check(ink.width, [&] { return stroke + QStringLiteral(".width"); }))
            return e;
        if (auto e = check(ink.angle, [&] { return stroke + QStringLiteral(".angle"); }))
            return e;
        const SampleVector &samples = ink.sampleList();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Sample &sample = samples[i];
            // Samples are by far the most numerous values, so the three are tested together before
            // a place string is made for them.
            if (std::isfinite(sample.x) && std::isfinite(sample.y)
                && std::isfinite(sample.pressure))
                continue;
            const QString where = stroke + QStringLiteral(".samples[%1].").arg(i);
            if (auto e = check(sample.x, [&] { return where + QStringLiteral("x"); }))
                return e;
            if (auto e = check(sample.y, [&] { return where + QStringLiteral("y"); }))
                return e;
            if (auto e = check(sample.pressure, [&] { return where + QStringLiteral("pressure"); }))
                return e;
        }
    }
    const std::vector<BoardImage> &images = board.imageList();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const BoardImage &image = images[i];
        const QString where = QStringLiteral("images[%1].").arg(i);
        const std::pair<double, const char *> fields[] = {
            { image.x, "x" }, { image.y, "y" }, { image.width, "width" }, { image.height, "height" }
        };
        for (const auto &field : fields) {
            if (auto e =
                        check(field.first, [&] { return where + QLatin1StringView(field.second); }))
                return e;
        }
    }
    if (board.canvasWidth) {
        if (auto e = check(*board.canvasWidth, [] { return QStringLiteral("canvasWidth"); }))
            return e;
    }
    if (board.canvasHeight) {
        if (auto e = check(*board.canvasHeight, [] { return QStringLiteral("canvasHeight"); }))
            return e;
    }
    return std::nullopt;
}

// Writes either into one buffer sized from an upper bound, so a typical board is written
// without a single reallocation, or block by block into blocks the receiver hands out (a
// file being written meanwhile). It gives up as soon as the text passes the limit, or when
// the receiver takes no more.
class Writer
{
public:
    Writer(std::size_t expected, std::size_t limit, QByteArray reused = {})
        : m_buffer(std::move(reused)), m_limit(limit)
    {
        // An estimate far above the limit is not allocated in full, since writing stops soon after
        // the limit is passed. The room beyond it lets the last stroke or image overshoot, and
        // room() grows the buffer if that is not enough.
        m_buffer.resize(qsizetype(std::min(expected, limit + 65536)));
        preferHugePages(m_buffer.data(), std::size_t(m_buffer.size()));
        m_data = m_buffer.data();
        m_capacity = std::size_t(m_buffer.size());
    }

    Writer(const TextBlocks &blocks, std::size_t limit) : m_blocks(&blocks), m_limit(limit)
    {
        // The call with no text asks for the first block; later calls deliver a filled block and
        // get the next one back.
        takeBlock(m_blocks->operator()({}));
    }

    // The loops ask this between strokes, images and pieces, so the text can run past the limit by
    // what was begun before the check.
    bool shouldStop() const { return m_stopped || m_handedOver + m_used > m_limit; }
    bool overLimit() const { return m_handedOver + m_used > m_limit; }
    bool receiverStopped() const { return m_stopped; }

    // When writing in blocks, the text must fit in one block of minimumTextBlock bytes; longer
    // text goes through text(), which splits it.
    void literal(std::string_view text)
    {
        char *out = room(text.size());
        std::memcpy(out, text.data(), text.size());
        m_used += text.size();
    }

    void number(double value)
    {
        // Reserves the longest form but advances by what was written, so the next value starts
        // right behind this one.
        char *out = room(maxNumberLength);
        m_used += std::size_t(writeNumber(value, out) - out);
    }

    // A key, written with the punctuation before it and its colon, then its number.
    void field(std::string_view key, double value)
    {
        literal(key);
        number(value);
    }

    void uuid(const QUuid &id)
    {
        char *out = room(uuidTextLength);
        m_used += std::size_t(writeUuid(id, out) - out);
    }

    void base64(const QByteArray &bytes)
    {
        const char *data = bytes.constData();
        std::size_t left = std::size_t(bytes.size());
        if (!m_blocks) {
            char *out = room(base64EncodedSize(left));
            m_used += std::size_t(encodeBase64(data, left, out) - out);
            return;
        }
        // Whole groups of three bytes per block give the same text as one call.
        while (left > 0 && !m_stopped) {
            // Four characters are the smallest Base64 group, so a smaller rest of the block is
            // left unused.
            if (m_capacity - m_used < 4)
                handOver();
            // With 10 characters free, 10 / 4 * 3 = 6 bytes go in as 8 characters. A count that is
            // no multiple of three can only be the final one, so padding appears at the end alone.
            const std::size_t take = std::min(left, (m_capacity - m_used) / 4 * 3);
            char *out = m_data + m_used;
            m_used += std::size_t(encodeBase64(data, take, out) - out);
            data += take;
            left -= take;
        }
    }

    // Text already written elsewhere, copied across blocks as they fill.
    void text(std::string_view text)
    {
        if (!m_blocks) {
            literal(text);
            return;
        }
        while (!text.empty() && !m_stopped) {
            if (m_capacity == m_used)
                handOver();
            const std::size_t take = std::min(text.size(), m_capacity - m_used);
            std::memcpy(m_data + m_used, text.data(), take);
            m_used += take;
            text.remove_prefix(take);
        }
    }

    // For the single buffer only, and as the last call: the buffer is moved out, and m_data no
    // longer belongs to this writer.
    QByteArray take()
    {
        // Shrinking keeps the allocation: no copy of a large document.
        m_buffer.resize(qsizetype(m_used));
        return std::move(m_buffer);
    }

    // The text since the last block, to the receiver.
    void finish()
    {
        if (!m_stopped)
            m_blocks->operator()({ m_data, m_used });
    }

private:
    // Gives one unbroken stretch of at least length bytes, good until the next call that may grow
    // the buffer or change blocks. The caller adds what it really used to m_used.
    char *room(std::size_t length)
    {
        if (m_used + length > m_capacity) [[unlikely]]
            more(length);
        return m_data + m_used;
    }

    void more(std::size_t length)
    {
        if (m_blocks) {
            // A fresh block has to hold the whole request, so no single request may exceed
            // minimumTextBlock.
            handOver();
            return;
        }
        const std::size_t needed = m_used + length;
        // Growing by half keeps repeated growth cheap: with 1000 bytes, 990 used and 20 wanted,
        // the buffer goes to 1500, not 1010. The data may move, so m_data is fetched again.
        m_buffer.resize(qsizetype(std::max(needed, std::size_t(m_buffer.size()) * 3 / 2)));
        m_data = m_buffer.data();
        m_capacity = std::size_t(m_buffer.size());
    }

    void handOver()
    {
        if (!m_stopped) {
            m_handedOver += m_used;
            takeBlock(m_blocks->operator()({ m_data, m_used }));
        }
        // After a stop no block is taken, so the scrap block is simply filled again from its
        // start.
        m_used = 0;
    }

    void takeBlock(std::span<char> block)
    {
        Q_ASSERT(block.empty() || block.size() >= minimumTextBlock);
        // An empty block is how the receiver says it takes no more.
        if (block.empty()) {
            // What is still written until the encoder notices lands here and is dropped.
            m_stopped = true;
            block = m_scrap;
        }
        m_data = block.data();
        m_capacity = block.size();
        m_used = 0;
    }

    // Null means the single buffer is in use; the other functions choose their mode by this.
    const TextBlocks *m_blocks = nullptr;
    QByteArray m_buffer;
    char *m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    // Bytes in blocks already delivered; together with m_used it is the length of the text so far.
    std::size_t m_handedOver = 0;
    std::size_t m_limit;
    bool m_stopped = false;
    // As large as the smallest block allowed, so a request that fits any block also fits here.
    char m_scrap[minimumTextBlock];
};

// Takes a range so the helper can size a buffer for one piece.
std::size_t expectedStrokesSize(const Board &board, std::size_t begin, std::size_t end)
{
    std::size_t size = 0;
    for (std::size_t s = begin; s < end; ++s)
        size += maxStrokeOverhead + board.strokes[s].sampleCount() * maxSampleLength;
    return size;
}

std::size_t expectedSize(const Board &board)
{
    std::size_t size = maxBoardOverhead + expectedStrokesSize(board, 0, board.strokes.size());
    for (const BoardImage &image : board.imageList())
        size += maxImageOverhead + base64EncodedSize(std::size_t(image.png.size()));
    return size;
}

// The keys with the punctuation the writer puts around them.
constexpr KeyText versionKey = keyText("{", RootKeys::names[RootKeys::Version]);
constexpr KeyText strokesKey = keyText(",", RootKeys::names[RootKeys::Strokes], ":[");
// A key also closes what came before it: this one ends the strokes array, colorKey ends the tool's
// string and imageXKey the Base64 string. The write order is therefore fixed, and moving a field
// means changing its neighbors' keys too.
constexpr KeyText gridTrue = keyText("],", RootKeys::names[RootKeys::Grid], ":true");
constexpr KeyText gridFalse = keyText("],", RootKeys::names[RootKeys::Grid], ":false");
constexpr KeyText darkTrue = keyText(",", RootKeys::names[RootKeys::Dark], ":true");
constexpr KeyText darkFalse = keyText(",", RootKeys::names[RootKeys::Dark], ":false");
constexpr KeyText imagesKey = keyText(",", RootKeys::names[RootKeys::Images], ":[");
constexpr KeyText canvasWidthKey = keyText(",", RootKeys::names[RootKeys::CanvasWidth]);
constexpr KeyText canvasHeightKey = keyText(",", RootKeys::names[RootKeys::CanvasHeight]);
constexpr KeyText toolKey = keyText("{", StrokeKeys::names[StrokeKeys::ToolKey], ":\"");
constexpr KeyText colorKey = keyText("\",", StrokeKeys::names[StrokeKeys::Color], ":[");
constexpr KeyText widthKey = keyText("],", StrokeKeys::names[StrokeKeys::Width]);
constexpr KeyText angleKey = keyText(",", StrokeKeys::names[StrokeKeys::Angle]);
constexpr KeyText samplesKey = keyText(",", StrokeKeys::names[StrokeKeys::Samples], ":[");
constexpr KeyText firstSampleKey = keyText("{", SampleKeys::names[SampleKeys::X]);
constexpr KeyText sampleKey = keyText(",{", SampleKeys::names[SampleKeys::X]);
constexpr KeyText sampleYKey = keyText(",", SampleKeys::names[SampleKeys::Y]);
constexpr KeyText pressureKey = keyText(",", SampleKeys::names[SampleKeys::Pressure]);
constexpr KeyText idKey = keyText("{", ImageKeys::names[ImageKeys::Id], ":\"");
constexpr KeyText pngKey = keyText("\",", ImageKeys::names[ImageKeys::Png], ":\"");
constexpr KeyText imageXKey = keyText("\",", ImageKeys::names[ImageKeys::X]);
constexpr KeyText imageYKey = keyText(",", ImageKeys::names[ImageKeys::Y]);
constexpr KeyText imageWidthKey = keyText(",", ImageKeys::names[ImageKeys::Width]);
constexpr KeyText imageHeightKey = keyText(",", ImageKeys::names[ImageKeys::Height]);

void writeStroke(Writer &w, const Ink &ink)
{
    w.literal(toolKey);
    w.literal(rawValue(ink.tool));
    w.literal(colorKey);
    for (std::size_t c = 0; c < ink.color.size(); ++c) {
        if (c > 0)
            w.literal(",");
        w.number(ink.color[c]);
    }
    w.field(widthKey, ink.width);
    w.field(angleKey, ink.angle);
    w.literal(samplesKey);
    bool first = true;
    for (const Sample &sample : ink.sampleList()) {
        // The first sample's key has no comma before it, so an empty list comes out as [].
        w.field(first ? std::string_view(firstSampleKey) : std::string_view(sampleKey), sample.x);
        first = false;
        w.field(sampleYKey, sample.y);
        w.field(pressureKey, sample.pressure);
        w.literal("}");
    }
    w.literal("]}");
}

void writeImage(Writer &w, const BoardImage &image)
{
    w.literal(idKey);
    w.uuid(image.id);
    w.literal(pngKey);
    w.base64(image.png);
    w.field(imageXKey, image.x);
    w.field(imageYKey, image.y);
    w.field(imageWidthKey, image.width);
    w.field(imageHeightKey, image.height);
    w.literal("}");
}

void writeStrokes(Writer &w, const Board &board, std::size_t begin, std::size_t end)
{
    for (std::size_t s = begin; s < end && !w.shouldStop(); ++s) {
        // The test uses the index in the whole board, not in the range, so a later piece begins
        // with its own comma and the pieces can be joined as they are.
        if (s > 0)
            w.literal(",");
        writeStroke(w, board.strokes[s]);
    }
}

// A board's strokes are most of the work of writing it: where there are many, a helper
// writes every other piece of them into memory of its own while this thread writes the
// pieces between straight into the blocks, then copies the helper's. Two pieces are the
// most the helper holds at once.
constexpr std::size_t samplesPerPiece = 50'000;

// Where each piece of strokes begins, the end last. A board with fewer samples than a piece
// is written by one thread: the helper would cost more than it saves.
std::vector<std::size_t> strokePieces(const Board &board)
{
    std::vector<std::size_t> starts { 0 };
    std::size_t samples = 0;
    for (std::size_t s = 0; s < board.strokes.size(); ++s) {
        samples += board.strokes[s].sampleCount();
        // A piece ends after the stroke that fills it, as strokes are not split. Strokes of
        // 30,000, 30,000 and 10,000 samples give starts 0, 2 and 3, so two pieces.
        if (samples >= samplesPerPiece) {
            starts.push_back(s + 1);
            samples = 0;
        }
    }
    // Adds the end unless the last stroke just closed a piece. A board without strokes keeps the
    // single 0.
    if (starts.back() != board.strokes.size())
        starts.push_back(board.strokes.size());
    return starts;
}

// Runs a thread that writes the odd pieces ahead of the caller. The caller must take them in
// order, with text() and then release() for each, because the two slots are used in turn and the
// thread waits for a slot to be free.
class StrokeHelper
{
public:
    StrokeHelper(const Board &board, const std::vector<std::size_t> &starts, std::size_t limit)
        : m_board(board), m_starts(starts), m_limit(limit)
    {
        // Started in the body, when the mutex, the slots and the flags it uses already exist.
        m_thread = tryStartThread([this] { run(); });
    }
    StrokeHelper(const StrokeHelper &) = delete;
    StrokeHelper &operator=(const StrokeHelper &) = delete;
    ~StrokeHelper()
    {
        {
            std::lock_guard lock(m_mutex);
            // Wakes a thread that waits for a slot the caller will not release, as happens when
            // writing stops early; without it the join would hang.
            m_stopping = true;
        }
        m_changed.notify_all();
    } // the thread joins here

    // False when no thread could be started. A thread that has finished its pieces still counts,
    // so its last slots are still read.
    bool isRunning() const { return m_thread.joinable(); }

    // The text of piece `piece` (an odd one), once the helper has written it; valid until
    // release().
    std::string_view text(std::size_t piece)
    {
        // Pieces 1, 3, 5 and 7 use slots 0, 1, 0 and 1; writePieces must use the same formula.
        Slot &slot = m_slots[piece / 2 % 2];
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return slot.ready || m_outOfMemory; });
        // The helper's failure is this thread's: the encoding ends here as it would have
        // had this thread run out.
        if (!slot.ready)
            throw std::bad_alloc();
        return { slot.text.constData(), std::size_t(slot.text.size()) };
    }

    void release(std::size_t piece)
    {
        {
            std::lock_guard lock(m_mutex);
            m_slots[piece / 2 % 2].ready = false;
        }
        m_changed.notify_all();
    }

private:
    struct Slot {
        QByteArray text;
        bool ready = false;
    };

    void run()
    {
        // An exception leaving the thread's function would end the program, so it becomes a flag
        // that text() turns back into one for the caller.
        try {
            writePieces();
        } catch (const std::bad_alloc &) {
            {
                std::lock_guard lock(m_mutex);
                m_outOfMemory = true;
            }
            m_changed.notify_all();
        }
    }

    void writePieces()
    {
        // Begins at 1 and takes every second piece; the caller writes the even ones. The last
        // entry of m_starts is an end, not a piece.
        for (std::size_t piece = 1; piece + 1 < m_starts.size(); piece += 2) {
            Slot &slot = m_slots[piece / 2 % 2];
            QByteArray reused;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopping || !slot.ready; });
                if (m_stopping)
                    return;
                // Takes back the memory of the piece the caller has released, so the two buffers
                // serve the whole board.
                reused = std::move(slot.text);
            }
            const std::size_t begin = m_starts[piece], end = m_starts[piece + 1];
            // Written without the lock, so the caller can take the other slot meanwhile. A piece
            // that stops at the limit is already longer than the limit, so copying it puts the
            // caller's writer over as well.
            Writer w(expectedStrokesSize(m_board, begin, end), m_limit, std::move(reused));
            writeStrokes(w, m_board, begin, end);
            {
                std::lock_guard lock(m_mutex);
                slot.text = w.take();
                slot.ready = true;
            }
            m_changed.notify_all();
        }
    }

    // The board and the starts are only referred to: they must outlive the helper and stay
    // unchanged while it runs.
    const Board &m_board;
    const std::vector<std::size_t> &m_starts;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Slot m_slots[2];
    bool m_stopping = false;
    bool m_outOfMemory = false;
    // Declared last so that it is destroyed, and thus joined, before the mutex, the condition and
    // the slots the thread uses.
    std::jthread m_thread;
};

void writeStrokesInBlocks(Writer &w, const Board &board, std::size_t limit)
{
    const std::vector<std::size_t> starts = strokePieces(board);
    // Fewer than three starts means at most one piece, which leaves nothing for a helper.
    if (starts.size() < 3) {
        writeStrokes(w, board, 0, board.strokes.size());
        return;
    }
    StrokeHelper helper(board, starts, limit);
    for (std::size_t piece = 0; piece + 1 < starts.size() && !w.shouldStop(); ++piece) {
        // Without a thread, this one writes the odd pieces as well, and the text comes out the
        // same.
        if (piece % 2 == 0 || !helper.isRunning()) {
            writeStrokes(w, board, starts[piece], starts[piece + 1]);
            continue;
        }
        w.text(helper.text(piece));
        // Only after the copy, since the helper may then reuse the memory behind the text.
        helper.release(piece);
    }
}

void writeBoard(Writer &w, const Board &board, bool inBlocks = false)
{
    w.field(versionKey, board.version);
    w.literal(strokesKey);
    if (inBlocks)
        writeStrokesInBlocks(w, board, std::size_t(boardByteLimit));
    else
        writeStrokes(w, board, 0, board.strokes.size());
    // Either key also closes the strokes array, so one of them has to be written.
    w.literal(board.grid ? std::string_view(gridTrue) : std::string_view(gridFalse));
    // Optional parts that are unset leave out their key altogether; an images list that is set but
    // empty is written as [].
    if (board.dark)
        w.literal(*board.dark ? std::string_view(darkTrue) : std::string_view(darkFalse));
    if (board.images) {
        w.literal(imagesKey);
        for (std::size_t i = 0; i < board.images->size() && !w.shouldStop(); ++i) {
            if (i > 0)
                w.literal(",");
            writeImage(w, (*board.images)[i]);
        }
        w.literal("]");
    }
    if (board.canvasWidth)
        w.field(canvasWidthKey, *board.canvasWidth);
    if (board.canvasHeight)
        w.field(canvasHeightKey, *board.canvasHeight);
    w.literal("}");
}

} // namespace

Result<QByteArray> encodeBoard(const Board &board)
{
    if (std::optional<Error> error = findNonFinite(board))
        return *error;
    Writer w(expectedSize(board), std::size_t(boardByteLimit));
    writeBoard(w, board);
    // Writing may have stopped partway, so the buffer holds a whole board only if this check
    // passes.
    if (w.overLimit())
        return encodedTooLargeError();
    return w.take();
}

// The receiver may already hold earlier blocks when the too-large error comes back, so what it has
// then is not a whole board.
Status encodeBoard(const Board &board, const TextBlocks &blocks)
{
    if (std::optional<Error> error = findNonFinite(board))
        return *error;
    Writer w(blocks, std::size_t(boardByteLimit));
    writeBoard(w, board, true);
    // A receiver that stopped knows its own reason, so this returns Ok although the text is
    // incomplete; the caller must ask the receiver. It comes before the limit check, so a stop is
    // not reported as a board that is too large.
    if (w.receiverStopped())
        return Ok {};
    if (w.overLimit())
        return encodedTooLargeError();
    w.finish();
    return Ok {};
}

} // namespace tavlo
