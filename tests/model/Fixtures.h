#pragma once

#include "base/Error.h"
#include "model/Board.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

namespace tavlo {

inline void PrintTo(const Error &error, std::ostream *os)
{
    *os << error.domain.toStdString() << ' ' << error.code << ": " << error.message.toStdString();
}

// A real PNG of a few pixels, the smallest thing the image check accepts.
inline QByteArray tinyPng(int width = 2, int height = 2)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray utf8(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace tavlo
