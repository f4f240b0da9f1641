#pragma once

#include <QLabel>

namespace tavlo {

// The small capitals title above each sidebar section; callers pass the title in capitals.
class SectionHeader : public QLabel
{
    Q_OBJECT
public:
    explicit SectionHeader(const QString &title, QWidget *parent = nullptr);
};

} // namespace tavlo
