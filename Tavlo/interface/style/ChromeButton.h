#pragma once

#include "interface/style/SharedIcon.h"

#include <QAbstractButton>

namespace tavlo {

// The look of every button of the window except the tool rows.
struct ChromeButtonStyle {
    bool prominent = false;
    bool active = false;
    bool compact = false;

    // A prominent button takes the first row whatever `active` is; pressed beats hovering.
    QColor fill(bool pressed, bool hovering) const;
    QColor border() const;
    QColor labelColor() const;
    QFont labelFont() const;
    int horizontalPadding() const { return compact ? 7 : 10; }
    int minimumHeight() const { return compact ? 22 : 30; }
    double cornerRadius() const { return compact ? 6 : 7; }

    friend bool operator==(const ChromeButtonStyle &, const ChromeButtonStyle &) = default;
};

// A button with an optional icon and an optional title, drawn in ChromeButtonStyle. A
// disabled button is drawn at 0.35 opacity as a whole and ignores clicks.
class ChromeButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChromeButton(const QString &title = QString(), QWidget *parent = nullptr);

    const ChromeButtonStyle &buttonStyle() const { return m_style; }
    void setButtonStyle(const ChromeButtonStyle &style);
    void setActive(bool active);

    void setIcon(const IconSource &source, int side = 0);
    // Space between icon and title.
    void setIconSpacing(int spacing);
    // Fixes the width of the button's content, e.g. a zoom title that should not jitter.
    void setMinimumButtonWidth(int width);
    // Draws the title's digits at one width (TabularFigures).
    void setTabularFigures(bool tabular);

    bool isHovering() const { return m_hovering; }
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSize contentSize() const;
    int iconSide() const;

    ChromeButtonStyle m_style;
    IconSource m_icon;
    int m_iconSide = 0;
    int m_iconSpacing = 6;
    int m_minimumWidth = 0;
    bool m_tabular = false;
    bool m_hovering = false;
};

// A button that shows only an icon, `side` points square, in `style`: `name` is what screen
// readers say for it and `toolTip` what the pointer shows.
ChromeButton *symbolButton(const IconSource &icon, int side, const QString &name,
                           const QString &toolTip, const ChromeButtonStyle &style, QWidget *parent);

} // namespace tavlo
