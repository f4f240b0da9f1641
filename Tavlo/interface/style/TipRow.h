#pragma once

#include <QWidget>

namespace tavlo {

// A key cap and what the key does, in the sidebar's tips panel.
class TipRow : public QWidget
{
    Q_OBJECT
public:
    TipRow(const QString &key, const QString &text, QWidget *parent = nullptr);
};

} // namespace tavlo
