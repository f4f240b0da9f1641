#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace tavlo {

// A small on/off switch (not a check box) in the accent colour.
class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A title, a flexible space and a Switch. The switch's own label is hidden; the title is its
// accessible name.
class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    explicit SwitchRow(const QString &title, QWidget *parent = nullptr);

    bool isOn() const;
    // Shows a value owned elsewhere; emits nothing.
    void setOn(bool on);
    Switch *toggle() const { return m_switch; }

Q_SIGNALS:
    // Only when the user flips the switch, with the new value. The owner writes it to where
    // the value lives and nothing else happens here.
    void toggled(bool on);

private:
    Switch *m_switch;
};

} // namespace tavlo
