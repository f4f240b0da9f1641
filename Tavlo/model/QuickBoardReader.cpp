#include "model/QuickBoardReader.h"

#include "base/Workers.h"
#include "model/BoardLimits.h"
#include "model/QuickReaderParts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

namespace tavlo {

namespace quick {

bool Reader::readRoot(Board &board, std::jthread &imageThread, ImageList &imagesRead)
{
    const char *skippedImagesEnd = nullptr;
    const bool ok = readObject<RootKeys>([&](std::size_t key, std::string_view name) {
        switch (key) {
        case RootKeys::Version: {
            double version = 0;
            return number(version) && version == 1;
        }
        case RootKeys::Strokes:
            return readStrokes(board.strokes);
        case RootKeys::Grid:
            return boolean(board.grid);
        case RootKeys::Dark: {
            bool dark = false;
            return null() || (boolean(dark) && (board.dark = dark, true));
        }
        case RootKeys::Images:
            // The other thread's reading counts only if it started at this very key. Images
            // before the strokes are passed over, and the strokes read while that thread reads
            // the images; the text passed over is not given back, as that thread reads it.
            if (imageThread.joinable() && name.data() - 1 == imagesRead.start) {
                if (imagesRead.beforeStrokes) {
                    if (!skipValue())
                        return false;
                    skippedImagesEnd = m_p;
                    if (m_release)
                        m_released = std::max(m_released, alignUp(m_p, m_release->granule()));
                    return true;
                }
                imageThread.join();
                board.images = std::move(imagesRead.images);
                m_p = imagesRead.end;
                return imagesRead.ok;
            }
            if (imageThread.joinable())
                imageThread.join();
            return null() || readImages(board.images.emplace());
        case RootKeys::CanvasWidth:
            return readCanvasSide(board.canvasWidth);
        case RootKeys::CanvasHeight:
            return readCanvasSide(board.canvasHeight);
        }
        Q_UNREACHABLE();
        return false;
    });
    if (!ok)
        return false;
    if (skippedImagesEnd) {
        imageThread.join();
        if (!imagesRead.ok || imagesRead.end != skippedImagesEnd)
            return false;
        board.images = std::move(imagesRead.images);
    }
    space();
    return m_p == m_textEnd;
}

bool Reader::skipValue()
{
    int depth = 0;
    do {
        space();
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '"') {
            // To the first quote that is not escaped.
            for (;;) {
                const auto *quote =
                        static_cast<const char *>(std::memchr(m_p, '"', std::size_t(m_end - m_p)));
                if (!quote) {
                    m_p = m_end;
                    if (!refill(arrivalLookahead))
                        return false;
                    continue;
                }
                const char *slashes = quote;
                while (slashes > m_p && slashes[-1] == '\\')
                    --slashes;
                m_p = quote + 1;
                if ((quote - slashes) % 2 == 0)
                    break;
            }
        } else if (c != ',' && c != ':') {
            while (m_p < m_end && !std::strchr(",:[]{}\" \n\r\t", *m_p))
                ++m_p;
        }
    } while (depth > 0);
    return depth == 0;
}

bool Reader::readCanvasSide(std::optional<double> &side)
{
    if (null())
        return true;
    double value = 0;
    if (!number(value) || !isCanvasSide(value))
        return false;
    side = value;
    return true;
}

} // namespace quick

std::optional<Board> readBoardQuickly(std::string_view text, TextRelease *release,
                                      TextArrival *arrival)
{
    using namespace quick;

    const char *begin = text.data();
    const char *end = begin + text.size();

    // On a large board a second thread finds the images and decodes their bytes while this
    // one reads the strokes. What it read is used only if the root object's "images" key
    // turns out to be exactly where it started.
    ImageList imagesRead;
    std::jthread imageThread;
    if (text.size() >= imageThreadThreshold) {
        // Not started on a machine out of threads: the root's "images" key then reads them.
        // While the text still arrives, only images before the strokes are looked for: the
        // end is not there yet.
        const char *known =
                arrival ? begin + std::min(arrival->waitFor(arrivalLookahead), text.size()) : end;
        if (const char *found = findImagesKey(begin, known, !arrival, imagesRead.beforeStrokes)) {
            imagesRead.start = found;
            // Text before the strokes is passed over by the other reader meanwhile, so it is not
            // given back.
            TextRelease *imageRelease = imagesRead.beforeStrokes ? nullptr : release;
            imageThread = tryStartThread([&imagesRead, begin, found, end, imageRelease,
                                          arrival](std::stop_token stop) {
                // Out of memory here, the images are left to the root's reading,
                // which reports it where it can be reported.
                try {
                    Reader reader(begin, found, end, imageRelease, arrival, std::move(stop));
                    imagesRead.ok = reader.readImagesField(imagesRead.images);
                    imagesRead.end = reader.position();
                } catch (const std::bad_alloc &) {
                    imagesRead.ok = false;
                    imagesRead.images.reset();
                }
            });
        }
    }

    Board board;
    Reader reader(begin, begin, end, release, arrival);
    if (!reader.readRoot(board, imageThread, imagesRead))
        return std::nullopt;
    return board;
}

} // namespace tavlo
