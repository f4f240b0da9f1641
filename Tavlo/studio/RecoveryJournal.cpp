/*
 * Encodes the difference between two boards as a checksummed binary record, and rebuilds a board
 * by applying such records in order to the one read from the checkpoint file. Writer and Reader
 * carry the same fields in the same order, so each put function has a get function that must
 * change with it. A record may refer back to strokes and images of the board before it, so it
 * makes sense only on exactly that board. readRecoveryFile() ties this together: it reads the
 * checkpoint, matches the journal's header against the file's bytes, then replays.
 */
#include "studio/RecoveryJournal.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"

#include <QFile>
#include <QFileInfo>

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <unordered_map>

namespace tavlo {

// Numbers are copied to and from the journal as they lie in memory, with no byte swapping.
static_assert(std::endian::native == std::endian::little, "the journal is written little-endian");

namespace {

constexpr char magic[8] = { 'T', 'a', 'v', 'l', 'o', 'J', 'n', '1' };
constexpr std::uint8_t recordKind = 1;
// Each record: its payload's length, then the payload's checksum.
constexpr std::size_t recordHeadBytes = 8;

// These values are stored in the records, so renumbering them would make journals already on disk
// read wrongly.
enum class ImagesChange : std::uint8_t { Same = 0, Absent = 1, List = 2 };
enum class ImageSource : std::uint8_t { Earlier = 0, Bytes = 1 };

// Passing an earlier result as `crc` continues that sum: crcOf(b, crcOf(a)) equals the checksum of
// a followed directly by b. This lets a record's length and payload be summed although the
// checksum lies between them.
std::uint32_t crcOf(std::span<const char> bytes, std::uint32_t crc = 0)
{
    return std::uint32_t(libdeflate_crc32(crc, bytes.data(), bytes.size()));
}

class Writer
{
public:
    // Appends the value's raw bytes with no tag or padding between fields, so the type named at
    // the call decides the width on disk.
    template <typename T> void put(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, qsizetype(sizeof(T)));
    }
    void putBytes(const char *data, std::size_t size) { m_bytes.append(data, qsizetype(size)); }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

class Reader
{
public:
    explicit Reader(std::span<const char> bytes) : m_bytes(bytes) { }
    template <typename T> bool get(T &value)
    {
        // m_at never passes the end, so the subtraction cannot wrap; testing m_at plus a size
        // instead could overflow for a huge size read from the file.
        if (m_bytes.size() - m_at < sizeof(T))
            return false;
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    bool getBytes(std::size_t size, std::span<const char> &out)
    {
        if (m_bytes.size() - m_at < size)
            return false;
        // A view into the journal's own buffer, not a copy; it is good only while that buffer
        // lives.
        out = m_bytes.subspan(m_at, size);
        m_at += size;
        return true;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::span<const char> m_bytes;
    std::size_t m_at = 0;
};

void putOptional(Writer &out, const std::optional<double> &value)
{
    // Takes 9 bytes whether or not there is a value, with zero filling the place of an absent one.
    out.put<std::uint8_t>(value ? 1 : 0);
    out.put<double>(value.value_or(0));
}

bool getOptional(Reader &in, std::optional<double> &value)
{
    std::uint8_t present = 0;
    double number = 0;
    if (!in.get(present) || !in.get(number) || present > 1)
        return false;
    value = present ? std::optional<double>(number) : std::nullopt;
    return true;
}

// The same stroke, not merely an equal one: a stroke is never changed once finished, so
// sharing its samples and its settings means it is the one the earlier board had.
bool sameInk(const Ink &a, const Ink &b)
{
    return a.samples == b.samples && a.tool == b.tool && a.color == b.color && a.width == b.width
            && a.angle == b.angle;
}

// Shared storage settles the answer without reading the bytes; only separate buffers of equal size
// are compared in full.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

bool sameImages(const std::optional<std::vector<BoardImage>> &a,
                const std::optional<std::vector<BoardImage>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    // Position counts, so the same images in another order are a change. PNG data is compared by
    // address alone: equal bytes in separate buffers count as different, which costs a larger
    // record but never a wrong board.
    for (std::size_t i = 0; i < a->size(); ++i) {
        const BoardImage &x = (*a)[i];
        const BoardImage &y = (*b)[i];
        if (x.id != y.id || x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height
            || x.png.constData() != y.png.constData() || x.png.size() != y.png.size())
            return false;
    }
    return true;
}

void putInk(Writer &out, const Ink &ink)
{
    out.put<std::uint8_t>(std::uint8_t(ink.tool));
    for (double c : ink.color)
        out.put<double>(c);
    out.put<double>(ink.width);
    out.put<double>(ink.angle);
    const SampleVector &samples = ink.sampleList();
    out.put<std::uint32_t>(std::uint32_t(samples.size()));
    // Samples go out as one raw block, 24 bytes each, so 100 samples take 2400 bytes. A member
    // added to Sample would change the format, and this stops the build instead.
    static_assert(sizeof(Sample) == 3 * sizeof(double));
    if (!samples.empty())
        out.putBytes(reinterpret_cast<const char *>(samples.data()),
                     samples.size() * sizeof(Sample));
}

bool getInk(Reader &in, Ink &ink)
{
    std::uint8_t tool = 0;
    std::uint32_t count = 0;
    if (!in.get(tool) || tool > std::uint8_t(Tool::Eraser))
        return false;
    ink.tool = Tool(tool);
    for (double &c : ink.color) {
        if (!in.get(c))
            return false;
    }
    if (!in.get(ink.width) || !in.get(ink.angle) || !in.get(count))
        return false;
    std::span<const char> raw;
    // Checked against the bytes left before the vector is made, so a false count fails here rather
    // than asking for a huge allocation.
    if (!in.getBytes(std::size_t(count) * sizeof(Sample), raw))
        return false;
    SampleVector samples(count);
    if (count > 0) // an empty vector's data() may be null, which memcpy may not be given
        std::memcpy(static_cast<void *>(samples.data()), raw.data(), raw.size());
    ink.setSamples(std::move(samples));
    return true;
}

// Writes the whole new list, but for an image whose PNG storage the earlier list already has, a
// 4-byte index stands in for the data. Moving one image of two thus writes two short entries and
// no PNG bytes. `before` may be null, and then every image carries its bytes.
void putImages(Writer &out, const std::vector<BoardImage> *before,
               const std::vector<BoardImage> &after)
{
    std::unordered_map<const char *, std::uint32_t> earlier;
    if (before) {
        for (std::size_t i = 0; i < before->size(); ++i)
            earlier.emplace((*before)[i].png.constData(), std::uint32_t(i));
    }
    out.put<std::uint32_t>(std::uint32_t(after.size()));
    for (const BoardImage &image : after) {
        const auto found = earlier.find(image.png.constData());
        // The address alone is not enough, as two arrays may start at the same place with
        // different lengths; sameBytes() checks the size as well.
        if (found != earlier.end() && sameBytes((*before)[found->second].png, image.png)) {
            out.put(ImageSource::Earlier);
            out.put<std::uint32_t>(found->second);
        } else {
            out.put(ImageSource::Bytes);
            out.put<std::uint64_t>(std::uint64_t(image.png.size()));
            out.putBytes(image.png.constData(), std::size_t(image.png.size()));
        }
        const QByteArray id = image.id.toRfc4122();
        // The id has no length in front of it: getImages() reads exactly 16 bytes here.
        out.putBytes(id.constData(), std::size_t(id.size()));
        out.put<double>(image.x);
        out.put<double>(image.y);
        out.put<double>(image.width);
        out.put<double>(image.height);
    }
}

bool getImages(Reader &in, const std::optional<std::vector<BoardImage>> &before,
               std::vector<BoardImage> &after)
{
    std::uint32_t count = 0;
    // Each image takes more than one byte, so a count above the bytes left cannot be true; it is
    // refused before reserve() acts on it.
    if (!in.get(count) || count > in.left())
        return false;
    after.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        BoardImage image;
        ImageSource source {};
        if (!in.get(source))
            return false;
        if (source == ImageSource::Earlier) {
            std::uint32_t index = 0;
            // An index is valid only in the list of the board before this record, which is why
            // records cannot be skipped or reordered.
            if (!in.get(index) || !before || index >= before->size())
                return false;
            image.png = (*before)[index].png;
        } else if (source == ImageSource::Bytes) {
            std::uint64_t size = 0;
            std::span<const char> raw;
            // The 64-bit size is compared before it is narrowed to std::size_t.
            if (!in.get(size) || size > in.left() || !in.getBytes(std::size_t(size), raw))
                return false;
            image.png = QByteArray(raw.data(), qsizetype(raw.size()));
        } else {
            return false;
        }
        std::span<const char> id;
        if (!in.getBytes(16, id) || !in.get(image.x) || !in.get(image.y) || !in.get(image.width)
            || !in.get(image.height))
            return false;
        image.id = QUuid::fromRfc4122(QByteArrayView(id.data(), 16));
        after.push_back(std::move(image));
    }
    return true;
}

// Applies one record's payload; false, with `board` unchanged, when it does not parse.
bool applyRecord(Board &board, std::span<const char> payload)
{
    Reader in(payload);
    std::uint8_t kind = 0;
    std::int32_t version = 0;
    std::uint8_t grid = 0;
    std::uint8_t dark = 0;
    // Everything is parsed into `next` and `inks` first, so a failure halfway leaves `board` as
    // the last good record made it.
    Board next;
    if (!in.get(kind) || kind != recordKind || !in.get(version) || !in.get(grid) || grid > 1
        || !in.get(dark) || dark > 2 || !getOptional(in, next.canvasWidth)
        || !getOptional(in, next.canvasHeight))
        return false;
    next.version = version;
    next.grid = grid == 1;
    // Three states in one byte: 0 is no choice, 1 is false, 2 is true. journalRecord() writes the
    // same numbers.
    next.dark = dark == 0 ? std::nullopt : std::optional<bool>(dark == 2);

    std::uint32_t kept = 0;
    std::uint32_t added = 0;
    // `kept` counts strokes from the start of the present board, so it cannot exceed what is
    // there. `added` is held to the bytes left before that many strokes are allocated.
    if (!in.get(kept) || kept > board.strokes.size() || !in.get(added) || added > in.left())
        return false;
    std::vector<Ink> inks(added);
    for (Ink &ink : inks) {
        if (!getInk(in, ink))
            return false;
    }
    ImagesChange images {};
    if (!in.get(images))
        return false;
    if (images == ImagesChange::Same) {
        // Copied, not moved, because the check for leftover bytes below can still refuse the
        // record.
        next.images = board.images;
    } else if (images == ImagesChange::List) {
        next.images.emplace();
        if (!getImages(in, board.images, *next.images))
            return false;
    } else if (images != ImagesChange::Absent) {
        return false;
    }
    // A payload must be used up exactly; spare bytes mean it was not laid out as read here.
    if (in.left() != 0)
        return false;

    // The first change to `board`. No refusal may follow this line, since its strokes are now gone
    // from it.
    next.strokes = std::move(board.strokes);
    if (kept == 0) {
        next.strokes.clear();
    } else {
        while (next.strokes.size() > kept)
            next.strokes.pop_back();
    }
    for (Ink &ink : inks)
        next.strokes.push_back(std::move(ink));
    board = std::move(next);
    return true;
}

std::uint32_t get32(const char *at)
{
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

// The blocks may be cut anywhere: both checksums carry on from the last call, so the id depends on
// the bytes and their order alone.
void CheckpointHash::add(std::span<const char> bytes)
{
    m_id.size += bytes.size();
    m_id.crc = crcOf(bytes, m_id.crc);
    m_id.adler = std::uint32_t(libdeflate_adler32(m_id.adler, bytes.data(), bytes.size()));
}

QString journalPathFor(const QString &recoveryPath)
{
    return recoveryPath + QStringLiteral(".journal");
}

// Layout: 8 bytes of magic, size at 8, crc at 16, adler at 20, and at 24 a checksum of the 24
// bytes before it, 28 in all. journalCheckpoint() reads by these offsets.
QByteArray journalHeader(const CheckpointId &checkpoint)
{
    Writer out;
    out.putBytes(magic, sizeof magic);
    out.put<std::uint64_t>(checkpoint.size);
    out.put<std::uint32_t>(checkpoint.crc);
    out.put<std::uint32_t>(checkpoint.adler);
    out.put<std::uint32_t>(crcOf(out.bytes()));
    Q_ASSERT(std::size_t(out.bytes().size()) == journalHeaderBytes);
    return out.bytes();
}

std::optional<CheckpointId> journalCheckpoint(std::span<const char> header)
{
    // The length test must come first, as the others read at fixed offsets up to byte 28. Longer
    // input is fine, so a whole journal can be passed.
    if (header.size() < journalHeaderBytes || std::memcmp(header.data(), magic, sizeof magic) != 0
        || crcOf(header.first(journalHeaderBytes - 4)) != get32(header.data() + 24))
        return std::nullopt;
    CheckpointId id;
    std::memcpy(&id.size, header.data() + 8, 8);
    id.crc = get32(header.data() + 16);
    id.adler = get32(header.data() + 20);
    return id;
}

QByteArray journalRecord(const Board &before, const Board &after)
{
    Writer out;
    out.put<std::uint32_t>(0); // length and checksum, filled in below
    out.put<std::uint32_t>(0);
    out.put(recordKind);
    out.put<std::int32_t>(after.version);
    out.put<std::uint8_t>(after.grid ? 1 : 0);
    out.put<std::uint8_t>(after.dark ? (*after.dark ? 2 : 1) : 0);
    putOptional(out, after.canvasWidth);
    putOptional(out, after.canvasHeight);

    // Only the unchanged run at the front is kept. With 10 strokes before, drawing one gives kept
    // 10 and added 1; undoing one gives kept 9 and added 0; removing the fourth gives kept 3 and
    // writes the 6 after it again.
    std::size_t kept = 0;
    const std::size_t common = std::min(before.strokes.size(), after.strokes.size());
    while (kept < common && sameInk(before.strokes[kept], after.strokes[kept]))
        ++kept;
    out.put<std::uint32_t>(std::uint32_t(kept));
    out.put<std::uint32_t>(std::uint32_t(after.strokes.size() - kept));
    for (std::size_t i = kept; i < after.strokes.size(); ++i)
        putInk(out, after.strokes[i]);

    if (sameImages(before.images, after.images)) {
        out.put(ImagesChange::Same);
    } else if (!after.images) {
        out.put(ImagesChange::Absent);
    } else {
        out.put(ImagesChange::List);
        putImages(out, before.images ? &*before.images : nullptr, *after.images);
    }

    QByteArray &bytes = out.bytes();
    // Counts the payload alone, without the 8-byte head, as replayJournal() expects.
    const auto length = std::uint32_t(std::size_t(bytes.size()) - recordHeadBytes);
    std::memcpy(bytes.data(), &length, 4);
    // The sum covers the length bytes and then the payload, so a damaged length is caught too. The
    // length must therefore be in place before this runs.
    const std::uint32_t crc = crcOf(std::span<const char>(bytes).subspan(recordHeadBytes),
                                    crcOf(std::span<const char>(bytes).first(4)));
    std::memcpy(bytes.data() + 4, &crc, 4);
    return bytes;
}

std::optional<JournalReplay> replayJournal(Board checkpoint, const CheckpointId &id,
                                           std::span<const char> journal)
{
    const std::optional<CheckpointId> named = journalCheckpoint(journal);
    if (!named || *named != id)
        return std::nullopt;
    // With a header and no records this is the result: the checkpoint's board, undamaged, with
    // goodBytes at 28.
    JournalReplay replay { std::move(checkpoint), 0, journalHeaderBytes, false };
    std::size_t at = journalHeaderBytes;
    while (at < journal.size()) {
        if (journal.size() - at < recordHeadBytes) {
            replay.damaged = true;
            break;
        }
        const std::uint32_t length = get32(journal.data() + at);
        const std::uint32_t crc = get32(journal.data() + at + 4);
        // Subtracting from the size, after the head is known to fit, avoids the overflow that
        // adding a large `length` to `at` might bring.
        if (journal.size() - at - recordHeadBytes < length) {
            replay.damaged = true;
            break;
        }
        const std::span<const char> payload = journal.subspan(at + recordHeadBytes, length);
        // The checksum is tested first, so applyRecord() parses only payloads whose bytes are as
        // written; it still refuses one that does not fit the board.
        if (crcOf(payload, crcOf(journal.subspan(at, 4))) != crc
            || !applyRecord(replay.board, payload)) {
            replay.damaged = true;
            break;
        }
        at += recordHeadBytes + length;
        // Moves only after a record was applied. A 28-byte header, one record with a 100-byte
        // payload and 5 stray bytes end with goodBytes 136, one record and `damaged` set.
        replay.goodBytes = at;
        ++replay.records;
    }
    return replay;
}

std::optional<CheckpointId> checkpointIdOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    CheckpointHash hash;
    // One 4 MiB block is reused for the whole file, so memory use does not grow with it. It need
    // not be cleared, as only the `n` bytes just read are hashed.
    QByteArray block(qsizetype(4) << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        // A read error gives no id at all, since the sum of a part would name a different
        // checkpoint.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.add(std::span<const char>(block.constData(), std::size_t(n)));
    }
    return hash.id();
}

Result<Board> readRecoveryFile(const QString &path, bool *lastChangesLost, const ImageCheck &check,
                               const ImageCheckProgress &progress)
{
    *lastChangesLost = false;
    Result<Board> read = readBoardFile(path, check, progress);
    if (!read)
        return read;
    QFile file(journalPathFor(path));
    if (!file.exists())
        return read;
    // The journal exists but cannot be opened or is over the limit, so the board returned may lack
    // changes, and the caller is told.
    if (!file.open(QIODevice::ReadOnly) || file.size() > boardByteLimit) {
        *lastChangesLost = true;
        return read;
    }
    const QByteArray journal = file.readAll();
    const std::optional<CheckpointId> named = journalCheckpoint(journal);
    // The size is compared first because it spares reading the whole recovery file again when it
    // already differs. A journal with a bad header or for another checkpoint is passed over
    // without reporting lost changes.
    if (!named || named->size != std::uint64_t(QFileInfo(path).size()))
        return read;
    const std::optional<CheckpointId> id = checkpointIdOfFile(path);
    if (!id || *id != *named)
        return read;
    // The ids were found equal above, so a replay is returned here. `read` gives up its board in
    // this call and must not be used afterwards.
    std::optional<JournalReplay> replay = replayJournal(std::move(read).value(), *id, journal);
    Q_ASSERT(replay);
    *lastChangesLost = replay->damaged;
    return std::move(replay->board);
}

} // namespace tavlo
